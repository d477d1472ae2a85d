#include "app/MyDocument.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <unistd.h>

#include <QMainWindow>

#include "app/FirstPaint.h"
#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/ProjectFile.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "editor/BrowseViewController.h"
#include "editor/PageDefaults.h"
#include "layout/LayoutValue.h"
#include "platform/core/Clock.h"
#include "platform/gui/Dialogs.h"
#include "platform/core/FileSystem.h"
#include "platform/core/Log.h"
#include "platform/core/MainThread.h"
#include "platform/core/Paths.h"
#include "platform/core/Utf8.h"
#include "platform/archive/UserDefaultKeys.h"
#include "platform/gui/View.h"
#include "platform/gui/Workspace.h"
#include "window/MainWindowController.h"

namespace montrelle {

namespace {

constexpr double kSecondsPerDay = 86400.0;

// What the last start wrote for mail and sharing goes. Whatever is not a
// folder of the user's own there (a file, a link, another user's folder)
// is left as it is.
void emptyScratchFolder()
{
    std::string scratch = Paths::scratch();
    if (scratch.empty())
        return;
    if (auto removed = FileSystem::removeFolderTree(scratch); removed.isError() && removed.error().code != ENOTDIR)
        logWarning("the scratch folder is not emptied: " + removed.error().message);
}

UserDefaults& defaults()
{
    return UserDefaults::standard();
}

std::string absolutePath(const std::string& path)
{
    std::error_code error;
    return std::filesystem::absolute(path, error).string();
}

bool hasExtension(const std::string& path)
{
    return std::filesystem::path(path).extension() == std::string(".") + MyDocument::kExtension;
}

}

MyDocument::MyDocument()
{
    initUserDefaults();
}

MyDocument::~MyDocument() = default;

double MyDocument::timeIntervalSinceReferenceDate()
{
    return PropertyList::Date::fromUnixTime(Clock::now()).seconds;
}

void MyDocument::initUserDefaults()
{
    UserDefaults& d = defaults();
    // Written at every document creation, whatever the user chose before.
    // The setters write them, in the application on the settings' own
    // thread: waiting here for the file to be written held the window as
    // long as the file took, whatever else it holds.
    std::apply([&](const auto&... key) { (d.set(key, key.initial), ...); }, userdefault::kSeededAtEveryDocument);

    emptyScratchFolder();

    // The time of the start, taken now; its write (and fsync) need not
    // hold up the window's first paint.
    double now = timeIntervalSinceReferenceDate();
    FirstPaint::later([now] {
        UserDefaults& settings = defaults();
        // Read as a whole number, as it always was: less than a second
        // after the reference date is "never written".
        if (!(settings.value(userdefault::FirstTime) >= 1))
            settings.set(userdefault::FirstTime, now);
        else
            settings.set(userdefault::LastTime, now);
    });
}

ErrorOr<void> MyDocument::readFromData(std::span<const uint8_t> data)
{
    adoptContents(MONTRELLE_TRY(ProjectFile::read(data)));
    return {};
}

void MyDocument::adoptContents(ProjectFile::Contents contents)
{
    // The default is written for compatibility; the document goes by its
    // own flag, which another document being created cannot clear.
    defaults().set(userdefault::IsFromSaveProject, true);
    m_isFromSaveProject = true;
    defaults().set(userdefault::ISAREADYLOAD, false);
    m_opened = std::move(contents);
}

ProjectWriter::Page MyDocument::updataNodePropertys()
{
    // What is saved is one step behind nothing: the text being typed
    // becomes its step before the document is clean. A page still being
    // built is saved whole.
    m_windowController->getbvc()->finishRestoring();
    m_windowController->getbvc()->endTyping();
    PageState page = m_writer->takeSpare();
    m_windowController->getbvc()->acv()->pageState(page);
    return ProjectWriter::page(std::move(page), m_windowController->pageWindowFrame());
}

void MyDocument::makeWindowControllers(std::shared_ptr<AssetCollectionView> canvas)
{
    m_windowController = std::make_unique<MainWindowController>(std::move(canvas));
    awakeFromNib();
    windowControllerDidLoadNib(*m_windowController);
    updateTitle();
}

void MyDocument::awakeFromNib()
{
    if (m_isFromSaveProject) {
        initAppWindowFromProperty();
        m_windowController->showTemplateWindowAndHide();
    } else {
        m_windowController->beginWithTemplateChooser();
    }
}

void MyDocument::windowControllerDidLoadNib(MainWindowController& controller)
{
    controller.setdoc(this);
    controller.getbvc()->setdoc(this);
}

void MyDocument::initAppWindowFromProperty()
{
    BrowseViewController& bvc = *m_windowController->getbvc();
    std::optional<ProjectFile::Contents> opened = std::exchange(m_opened, std::nullopt);
    if (opened && opened->page) {
        m_windowController->reSizeWindow(opened->windowFrame);
        size_t items = opened->page->items.size();
        bvc.setPageFromSaveFile(std::move(*opened->page), opened->cutTexts, [this, items] {
            // Later, not now: the filter's own call may be what finished
            // the page.
            if (m_inputWhileBuilding)
                m_inputWhileBuilding.release()->deleteLater();
            m_writer->prepareSpare(items);
        });
        if (bvc.isRestoring())
            m_inputWhileBuilding = std::make_unique<InputWhileBuilding>(m_windowController->window(), [&bvc] { bvc.finishRestoring(); });
    } else {
        pagedefaults::setLayout(layoutvalue::kFreeStyle);
        bvc.applyModelItem({ 2000, 2600, 3, 3, 20 });
    }
}

void MyDocument::updateChangeCount(ChangeType change)
{
    switch (change) {
    case ChangeDone:
    case ChangeRedone:
        // A new change after undoing past the saved state leaves that state
        // out of reach: no number of undos comes back to it.
        if (change == ChangeDone && m_changeCount < 0)
            m_changeCount = kUnreachableChangeCount;
        else if (m_changeCount != kUnreachableChangeCount)
            ++m_changeCount;
        break;
    case ChangeUndone:
        if (m_changeCount != kUnreachableChangeCount)
            --m_changeCount;
        break;
    case ChangeCleared:
        m_changeCount = 0;
        break;
    }
    // The saves being written count from the page they took.
    for (PendingSave& save : m_pendingSaves) {
        if (change == ChangeDone && save.changes < 0)
            save.unreachable = true;
        else if (change == ChangeDone || change == ChangeRedone)
            ++save.changes;
        else if (change == ChangeUndone)
            --save.changes;
    }
    m_edited = m_changeCount != 0;
    if (m_windowController)
        m_windowController->setDocumentEdited(m_edited);
}

std::string MyDocument::displayName() const
{
    if (!m_fileURL)
        return m_untitledNumber > 1 ? "Untitled " + std::to_string(m_untitledNumber) : "Untitled";
    return std::filesystem::path(*m_fileURL).stem().string();
}

Window* MyDocument::promptWindow() const
{
    return m_windowController ? &m_windowController->hostedWindow() : nullptr;
}

void MyDocument::updateTitle()
{
    if (m_windowController)
        m_windowController->setTitle(displayName());
}

ErrorOr<void> MyDocument::readFromPath(const std::string& path)
{
    // Anything but a regular file, or a larger one, is refused before it
    // is read.
    auto bytes = MONTRELLE_TRY(FileSystem::readFile(path, PropertyList::Limits {}.maxBytes));
    MONTRELLE_TRY(readFromData(bytes));
    FileSystem::removeStaleTemporaries(path);
    m_fileURL = absolutePath(path);
    return {};
}

void MyDocument::beginReading(const std::string& path)
{
    m_reading = true;
    m_fileURL = absolutePath(path);
}

void MyDocument::takeContents(ProjectFile::Contents contents, const std::string& path)
{
    m_reading = false;
    adoptContents(std::move(contents));
    m_fileURL = absolutePath(path);
}

bool MyDocument::isOpening() const
{
    return m_reading || (m_windowController && m_windowController->getbvc()->isRestoring());
}

uint64_t MyDocument::beginSave()
{
    uint64_t number = m_nextSave++;
    m_pendingSaves.push_back({ number });
    return number;
}

bool MyDocument::takeSaveEnds(uint64_t number)
{
    bool succeeded = true;
    for (ProjectWriter::Written& written : m_writer->takeWritten()) {
        auto pending = std::find_if(m_pendingSaves.begin(), m_pendingSaves.end(), [&](const PendingSave& save) { return save.number == written.number; });
        if (pending == m_pendingSaves.end())
            continue;
        PendingSave save = *pending;
        m_pendingSaves.erase(pending);
        if (written.result.isError()) {
            if (written.number == number)
                succeeded = false;
            Dialogs::shared().runAlert({ "The document “" + std::filesystem::path(written.path).stem().string() + "” could not be saved.",
                written.result.error().message, { "OK" }, true });
            continue;
        }
        // A later save already written stands.
        if (written.number < m_lastSaved)
            continue;
        m_lastSaved = written.number;
        m_fileURL = written.path;
        m_changeCount = save.unreachable ? kUnreachableChangeCount : save.changes;
        m_edited = m_changeCount != 0;
        if (m_windowController)
            m_windowController->setDocumentEdited(m_edited);
        updateTitle();
    }
    return succeeded;
}

void MyDocument::waitForSaves()
{
    m_writer->waitUntilIdle();
    takeSaveEnds();
}

bool MyDocument::saveToPath(const std::string& path)
{
    ProjectWriter::Page page = updataNodePropertys();
    // Saves begun before are written first: none lands over this one.
    waitForSaves();
    uint64_t number = beginSave();
    m_writer->write(number, path, std::move(page), {});
    m_writer->waitUntilIdle();
    return takeSaveEnds(number);
}

void MyDocument::saveToPathInBackground(const std::string& path)
{
    ProjectWriter::Page page = updataNodePropertys();
    uint64_t number = beginSave();
    m_writer->write(number, path, std::move(page), [alive = m_alive.watch()] {
        MainThread::post([alive] {
            if (MyDocument* document = alive.get())
                document->takeSaveEnds();
        });
    });
}

void MyDocument::saveDocument()
{
    if (!m_fileURL) {
        saveDocumentAs();
        return;
    }
    saveToPathInBackground(*m_fileURL);
}

void MyDocument::saveDocumentAs()
{
    if (auto path = askSavePath())
        saveToPathInBackground(*path);
}

bool MyDocument::saveDocumentWithResult()
{
    if (!m_fileURL)
        return saveDocumentAsWithResult();
    return saveToPath(*m_fileURL);
}

bool MyDocument::saveDocumentAsWithResult()
{
    auto path = askSavePath();
    return path && saveToPath(*path);
}

std::optional<std::string> MyDocument::askSavePath()
{
    Dialogs::FilePanel panel;
    panel.title = "Save";
    panel.extensions = { kExtension };
    panel.typeName = kTypeName;
    panel.nameFieldValue = displayName() + "." + kExtension;
    // A first save goes to the user's documents, not to wherever the
    // process happened to start (the build tree under `make run`).
    panel.directory = m_fileURL ? std::filesystem::path(*m_fileURL).parent_path().string() : Paths::documents();
    prepareSavePanel(panel);
    // The extension is added after the panel, so the replace question is
    // asked here, about the name the project is written to.
    panel.asksToReplace = false;
    Dialogs& dialogs = Dialogs::shared();
    for (;;) {
        auto path = dialogs.runSavePanel(panel);
        if (!path)
            return std::nullopt;
        std::string target = *path;
        if (!hasExtension(target))
            target += std::string(".") + kExtension;
        if (dialogs.confirmReplacing(target))
            return target;
        panel.nameFieldValue = std::filesystem::path(target).filename().string();
        panel.directory = std::filesystem::path(target).parent_path().string();
    }
}

bool MyDocument::prepareSavePanel(Dialogs::FilePanel& panel)
{
    panel.extensionHidden = true;
    // Held by copies of the panel that outlive this one: it keeps nothing.
    panel.compareFilenames = [](const std::string& name1, const std::string& name2, bool caseSensitive) {
        static const Dialogs::FilePanel asking;
        return MyDocument::panel(asking, name1, name2, caseSensitive);
    };
    return true;
}

int MyDocument::panel(const Dialogs::FilePanel&, const std::string& name1, const std::string& name2, bool)
{
    int order = utf16Units(name1).compare(utf16Units(name2));
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

bool MyDocument::askToSaveChanges()
{
    // A save being written decides whether anything is left to save.
    waitForSaves();
    // Text still being typed is a change like any other.
    if (m_windowController)
        m_windowController->getbvc()->endTyping();
    if (!m_edited)
        return true;
    Dialogs::Alert prompt { "Do you want to save the changes made to the document “" + displayName() + "”?",
        "Your changes will be lost if you don’t save them.", { "Save", "Don’t Save", "Cancel" }, false };
    prompt.window = promptWindow();
    int answer = Dialogs::shared().runAlert(prompt);
    if (answer == 0)
        return saveDocumentWithResult();
    return answer == 1;
}

bool MyDocument::windowShouldClose()
{
    // The windows that close while the application ends were asked about
    // already, each document once.
    if (m_application.isTerminating && m_application.isTerminating())
        return true;
    if (hasOtherWindows()) {
        // One collage of several: the others stay, as in any application
        // with a window a document.
        if (!askToSaveChanges())
            return false;
        if (m_application.closeDocument)
            m_application.closeDocument();
        return true;
    }
    std::string name = kApplicationName;
    Dialogs::Alert prompt { "Quit " + name, "Are you sure to quit " + name + "?", { "Yes", "No" }, false };
    prompt.window = promptWindow();
    int answer = Dialogs::shared().runAlert(prompt);
    if (answer != 0)
        return false;
    return reviewAndTerminate();
}

bool MyDocument::hasOtherWindows() const
{
    if (!m_application.openDocuments)
        return false;
    auto open = m_application.openDocuments();
    return std::any_of(open.begin(), open.end(), [this](const MyDocument* document) { return document != this; });
}

std::vector<MainWindowDocument::OpenWindow> MyDocument::openWindows() const
{
    std::vector<OpenWindow> windows;
    if (!m_application.openDocuments)
        return windows;
    for (MyDocument* document : m_application.openDocuments()) {
        // Looked for again when chosen: the menu may outlive a window.
        auto bringToFront = [find = m_application.openDocuments, document] {
            auto open = find();
            if (std::find(open.begin(), open.end(), document) != open.end())
                document->windowController()->showWindow();
        };
        windows.push_back({ document->displayName(), document == this, std::move(bringToFront) });
    }
    return windows;
}

void MyDocument::quitApplication()
{
    if (m_application.isTerminating && m_application.isTerminating())
        return;
    reviewAndTerminate();
}

bool MyDocument::reviewAndTerminate()
{
    // Unsaved changes are offered for saving before anything ends.
    bool reviewed = m_application.reviewUnsavedDocuments ? m_application.reviewUnsavedDocuments() : askToSaveChanges();
    if (!reviewed)
        return false;

    UserDefaults& d = defaults();
    double days = (d.value(userdefault::LastTime) - d.value(userdefault::FirstTime)) / kSecondsPerDay;
    if (days > 1.0 && !d.value(userdefault::RateApp2))
        showRatingPrompt();

    // No save begun is cut short by the end.
    waitForSaves();
    if (m_application.terminate)
        m_application.terminate();
    return true;
}

void MyDocument::showRatingPrompt()
{
    std::string name = kApplicationName;
    int answer = Dialogs::shared().runAlert({ "Rate " + name,
        "If you like this app, please rate or write a review on the Montrelle web page. Thank you!",
        { "Rate Now", "No, Thanks", "Remind me later" }, false });
    UserDefaults& d = defaults();
    switch (answer) {
    case 0:
        Workspace::openURL(kProjectURL);
        d.set(userdefault::RateApp2, true);
        break;
    case 1:
        d.set(userdefault::RateApp2, true);
        break;
    default:
        d.set(userdefault::FirstTime, timeIntervalSinceReferenceDate());
        break;
    }
}

void MyDocument::newDocument()
{
    if (m_application.newDocument)
        m_application.newDocument();
}

void MyDocument::openDocument()
{
    if (m_application.openDocument)
        m_application.openDocument();
}

void MyDocument::changeStyle()
{
    m_windowController->showTemplateWindow();
}

void MyDocument::goOnlinehelp()
{
    Workspace::openURL(kOnlineHelpURL);
}

void MyDocument::goFeedback()
{
    Workspace::openURL(kFeedbackURL);
}

void MyDocument::openAboutPanel()
{
    Dialogs::Alert about { kApplicationName, "Photo collages for the Linux desktop.\nCopyright © the Montrelle developers.", { "OK" }, false };
    about.informational = true;
    Dialogs::shared().runAlert(about);
}

void MyDocument::selectBgPicture(const std::string& maskpath, const std::string&)
{
    // A selection and a double-click both choose the picture.
    if (m_windowController)
        m_windowController->getbvc()->backgroundPictureChosen(maskpath);
}

}
