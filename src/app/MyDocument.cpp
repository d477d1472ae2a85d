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
#include "platform/core/Paths.h"
#include "platform/core/Utf8.h"
#include "platform/archive/UserDefaults.h"
#include "platform/gui/View.h"
#include "platform/gui/Workspace.h"
#include "window/MainWindowController.h"
#include "window/TemplateWindow.h"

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
    d.setInteger(8, TransitionTypeKey);
    d.setInteger(0, TransitionOptionKey);
    d.setDouble(1.0, WindowDurationKey);
    d.setBool(true, TransparentBackgroundKey);
    pagedefaults::setLayout(layoutvalue::kFreeStyle);
    d.setInteger(0, SortByKey);
    d.setBool(true, AscendingKey);
    d.setDouble(1.0, BrowseDurationKey);
    d.setInteger(0, SlideTransitionKey);
    d.setBool(true, SlideAutocycleKey);
    d.setDouble(1.5, SlideIntervalKey);
    d.setInteger(9, PageSizeIndex);
    d.setInteger(0, SAVEMODEL);
    d.setBool(false, IsFromSaveProject);
    if (auto synced = d.synchronize(); !synced)
        logWarning("cannot write the user defaults: " + synced.error().message);

    emptyScratchFolder();

    // The time of the start, taken now; its write (and fsync) need not
    // hold up the window's first paint.
    double now = timeIntervalSinceReferenceDate();
    FirstPaint::later([now] {
        UserDefaults& settings = defaults();
        if (settings.integerForKey("FirstTime") <= 0)
            settings.setDouble(now, "FirstTime");
        else
            settings.setDouble(now, "LastTime");
        (void)settings.synchronize();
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
    defaults().setBool(true, IsFromSaveProject);
    m_isFromSaveProject = true;
    defaults().setBool(false, ISAREADYLOAD);
    m_tmpNodes = std::move(contents.nodes);
    m_ccpNodes.clear();
    if (contents.page)
        m_ccpNodes.push_back(*contents.page);
}

ErrorOr<std::vector<uint8_t>> MyDocument::dataOfType()
{
    // What is saved is one step behind nothing: the text being typed
    // becomes its step before the document is clean. A page still being
    // built is saved whole.
    m_windowController->getbvc()->finishRestoring();
    m_windowController->getbvc()->endTyping();
    updataNodePropertys();
    return ProjectFile::write(m_nvpNodes, m_ccpNodes.front());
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

void MyDocument::updataNodePropertys()
{
    m_tmpNodes.clear();
    m_nvpNodes.clear();
    AssetCollectionView& acv = *m_windowController->getbvc()->acv();
    m_nvpNodes.resize(acv.nodes().size());
    for (size_t i = 0; i < acv.nodes().size(); ++i) {
        const SlideCarrierView& item = *acv.nodes()[i]->rootView();
        const SlideImageView& photo = *acv.nodes()[i]->imageView();
        NodeViewProperty& record = m_nvpNodes[i];
        record.setNvpRect(item.frame());
        record.setNvpRotation(item.frameCenterRotation());
        record.setNvpimgRect(photo.frame());
        record.setNvpimgRotation(photo.frameCenterRotation());
        if (!item.isText()) {
            // A slot without a photo saves no path at all.
            std::string path = photo.getImagepath();
            record.setImgfile(path.empty() ? std::nullopt : std::optional<std::string>(path));
        } else {
            item.textAttributes().toRecord(record);
        }
        record.setIsText(item.isText());
    }
    if (m_ccpNodes.empty())
        m_ccpNodes.emplace_back();
    getccproperty(m_ccpNodes.front());
}

CreatingCardProperty& MyDocument::getccproperty(CreatingCardProperty& property)
{
    BrowseViewController& bvc = *m_windowController->getbvc();
    AssetCollectionView& acv = *bvc.acv();
    property.setNvpRect(m_windowController->pageWindowFrame());
    property.setNtype(static_cast<int32_t>(acv.layoutValue()));
    property.setPagesize(bvc.getPagesize());
    // The page's own rows and columns: the editor's start values (4 x 5)
    // never follow a page model, so saving them would turn a reopened 3 x 3
    // "Grid" page into a 4 x 5 one.
    property.setNrow(acv.nRow());
    property.setNcol(acv.nCol());
    property.setNtotal(static_cast<int32_t>(acv.nodes().size()));
    acv.appearance().toRecord(property);
    return property;
}

void MyDocument::initAppWindowFromProperty()
{
    BrowseViewController& bvc = *m_windowController->getbvc();
    if (!m_nvpNodes.empty()) {
        m_nvpNodes.clear();
        bvc.acv()->reloadData();
    }
    // The records go to the page, which builds its items from them a slice
    // at a time; what is saved is read back from the items.
    std::vector<NodeViewProperty> records = std::move(m_tmpNodes);
    m_tmpNodes.clear();
    if (!m_ccpNodes.empty()) {
        const CreatingCardProperty& page = m_ccpNodes.front();
        m_windowController->reSizeWindow(page.nvpRect());
        setacvproperty(page);
        // Whole pixels: the page model holds integers. A file's numbers
        // are held to what the template chooser offers.
        auto side = [](double pixels) { return pixels >= 0 ? static_cast<int>(std::min(std::trunc(pixels), double(TemplateWindow::kMaxSide))) : 0; };
        auto count = [](int32_t n, int most) { return std::clamp(n, 0, most); };
        BrowseViewController::PageModel model {
            side(page.pagesize().width),
            side(page.pagesize().height),
            count(page.nrow(), TemplateWindow::kMaxRowsOrColumns),
            count(page.ncol(), TemplateWindow::kMaxRowsOrColumns),
            count(page.ntotal(), TemplateWindow::kMaxCells),
        };
        bvc.applyModelItem1(model, page.ntype());
        bvc.setNodeviewFromSaveFile(std::move(records), [this] {
            // Later, not now: the filter's own call may be what finished
            // the page.
            if (m_inputWhileBuilding)
                m_inputWhileBuilding.release()->deleteLater();
        });
        if (bvc.isRestoring())
            m_inputWhileBuilding = std::make_unique<InputWhileBuilding>(m_windowController->window(), [&bvc] { bvc.finishRestoring(); });
    } else {
        pagedefaults::setLayout(layoutvalue::kFreeStyle);
        bvc.applyModelItem({ 2000, 2600, 3, 3, 20 });
    }
}

void MyDocument::setacvproperty(const CreatingCardProperty& property)
{
    AssetCollectionView& acv = *m_windowController->getbvc()->acv();
    acv.setNRow(std::clamp(property.nrow(), 0, TemplateWindow::kMaxRowsOrColumns));
    acv.setNCol(std::clamp(property.ncol(), 0, TemplateWindow::kMaxRowsOrColumns));
    acv.setNTotalView(std::clamp(property.ntotal(), 0, TemplateWindow::kMaxCells));
    acv.appearance() = PageAppearance::fromRecord(property, acv.appearance()).withinLimits();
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
    takeContents(MONTRELLE_TRY(ProjectFile::readFromPath(path)), path);
    return {};
}

void MyDocument::beginReading(const std::string& path)
{
    m_reading = true;
    std::error_code error;
    m_fileURL = std::filesystem::absolute(path, error).string();
}

void MyDocument::takeContents(ProjectFile::Contents contents, const std::string& path)
{
    m_reading = false;
    adoptContents(std::move(contents));
    std::error_code error;
    m_fileURL = std::filesystem::absolute(path, error).string();
}

bool MyDocument::isOpening() const
{
    return m_reading || (m_windowController && m_windowController->getbvc()->isRestoring());
}

bool MyDocument::saveToPath(const std::string& path)
{
    auto data = dataOfType();
    ErrorOr<void> written = data ? FileSystem::writeAtomically(path, *data) : ErrorOr<void>(data.error());
    if (!written) {
        Dialogs::shared().runAlert({ "The document “" + std::filesystem::path(path).stem().string() + "” could not be saved.",
            written.error().message, { "OK" }, true });
        return false;
    }
    m_fileURL = path;
    updateChangeCount(ChangeCleared);
    updateTitle();
    return true;
}

bool MyDocument::saveDocumentWithResult()
{
    if (!m_fileURL)
        return saveDocumentAsWithResult();
    return saveToPath(*m_fileURL);
}

bool MyDocument::saveDocumentAsWithResult()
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
            return false;
        std::string target = *path;
        if (!hasExtension(target))
            target += std::string(".") + kExtension;
        if (dialogs.confirmReplacing(target))
            return saveToPath(target);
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
    double days = (d.doubleForKey("LastTime") - d.doubleForKey("FirstTime")) / kSecondsPerDay;
    if (days > 1.0 && !d.boolForKey("RateApp2"))
        showRatingPrompt();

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
        d.setBool(true, "RateApp2");
        break;
    case 1:
        d.setBool(true, "RateApp2");
        break;
    default:
        d.setDouble(timeIntervalSinceReferenceDate(), "FirstTime");
        break;
    }
    (void)d.synchronize();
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
