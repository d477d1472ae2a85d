#include "app/DocumentController.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "app/MyDocument.h"
#include "canvas/ProjectFile.h"
#include "platform/core/HeapMemory.h"
#include "platform/core/MainThread.h"
#include "platform/core/Paths.h"
#include "platform/core/Thread.h"
#include "platform/archive/PropertyList.h"
#include "platform/graphics/ImageFile.h"
#include "platform/gui/Dialogs.h"
#include "window/MainWindowController.h"
#include "window/TemplateWindow.h"

namespace montrelle {

DocumentController::DocumentController(CanvasFactory makeCanvas)
    : m_makeCanvas(std::move(makeCanvas))
    , m_self(this)
{
}

DocumentController::~DocumentController() = default;

MyDocument& DocumentController::adopt(std::unique_ptr<MyDocument> document)
{
    document->setApplication({
        [this] { terminate(); },
        [this] { newDocument(); },
        [this] { openDocument(); },
        [this] { return reviewUnsavedDocuments(); },
        [this] { return m_terminating; },
        [this] { return openDocuments(); },
        [this, closing = document.get()] { forget(closing); },
    });
    document->makeWindowControllers(m_makeCanvas());
    // Windows opened together would otherwise cover one another exactly,
    // looking like one.
    if (!m_documents.empty()) {
        std::vector<Rect> open;
        for (const auto& other : m_documents)
            open.push_back(other->windowController()->windowFrame());
        QWidget* last = m_documents.back()->windowController()->window();
        QScreen* screen = last->screen() ? last->screen() : QGuiApplication::primaryScreen();
        QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
        MainWindowController* controller = document->windowController();
        Rect frame = controller->windowFrame();
        // A restored window has the place it was saved with; a new one has
        // none yet and would be put wherever the window manager likes.
        bool placed = controller->window()->testAttribute(Qt::WA_Moved);
        Rect cascaded = cascadedFrame(frame, placed, open, { { double(area.x()), double(area.y()) }, { double(area.width()), double(area.height()) } });
        if (!placed || cascaded.origin != frame.origin)
            controller->reSizeWindow(cascaded);
    }
    document->windowController()->showWindow();
    m_documents.push_back(std::move(document));
    return *m_documents.back();
}

MyDocument& DocumentController::newDocument()
{
    auto document = std::make_unique<MyDocument>();
    document->setUntitledNumber(freeUntitledNumber());
    return adopt(std::move(document));
}

int DocumentController::freeUntitledNumber() const
{
    // The lowest number no open untitled document holds: one saved under a
    // name of its own gives its number back.
    auto taken = [this](int number) {
        return std::any_of(m_documents.begin(), m_documents.end(), [number](const auto& document) {
            return !document->fileURL() && document->untitledNumber() == number;
        });
    };
    int number = 1;
    while (taken(number))
        ++number;
    return number;
}

MyDocument* DocumentController::openDocumentWithContentsOfFile(const std::string& path)
{
    return openDocument(path, false);
}

MyDocument* DocumentController::openDocument(const std::string& path, bool replacesUnstarted)
{
    std::error_code error;
    std::string absolute = std::filesystem::absolute(path, error).string();
    for (auto& open : m_documents) {
        if (open->fileURL() && *open->fileURL() == absolute) {
            open->windowController()->showWindow();
            return open.get();
        }
    }
    for (auto& reading : m_reading) {
        if (reading->fileURL() && *reading->fileURL() == absolute)
            return reading.get();
    }
    auto document = std::make_unique<MyDocument>();
    // What is not a regular file, not there, or past what is ever read is
    // refused by the read itself, at once, with its reason.
    uintmax_t size = std::filesystem::is_regular_file(absolute, error) ? std::filesystem::file_size(absolute, error) : 0;
    if (!error && size > kReadAtOnce && size <= PropertyList::Limits {}.maxBytes)
        return readInBackground(std::move(document), absolute, replacesUnstarted);
    if (auto read = document->readFromPath(absolute); !read) {
        alertUnopened(path, read.error());
        return nullptr;
    }
    return &adopt(std::move(document));
}

void DocumentController::alertUnopened(const std::string& path, const Error& error)
{
    std::string why = error.message;
    // A photo chosen in the Open panel is the likeliest of foreign files:
    // the user is told how photos do reach a collage.
    if (error.domain == ProjectFile::kErrorDomain && error.code == ProjectFile::kNotACollage && !ImageFile::readInfo(path).isError())
        why = "This file is a picture, not a Montrelle collage. Photos are added to a collage by dragging them onto the page, or with File › Browse Folder.";
    Dialogs::shared().runAlert({ "The document “" + std::filesystem::path(path).filename().string() + "” could not be opened.",
        why, { "OK" }, true });
}

MyDocument* DocumentController::readInBackground(std::unique_ptr<MyDocument> document, const std::string& path, bool replacesUnstarted)
{
    MyDocument* reading = document.get();
    reading->beginReading(path);
    m_reading.push_back(std::move(document));
    auto read = [alive = m_self.watch(), reading, path, replacesUnstarted] {
        auto contents = std::make_shared<ErrorOr<ProjectFile::Contents>>(ProjectFile::readFromPath(path));
        // The file's parsed tree, many times the records, was freed in
        // this thread's own arena, which the items built on the main
        // thread never reuse.
        HeapMemory::giveBackFreed();
        MainThread::post([alive, reading, path, replacesUnstarted, contents] {
            DocumentController* self = alive.get();
            if (!self)
                return;
            auto found = std::find_if(self->m_reading.begin(), self->m_reading.end(), [&](const auto& each) { return each.get() == reading; });
            if (found == self->m_reading.end())
                return;
            std::unique_ptr<MyDocument> opened = std::move(*found);
            self->m_reading.erase(found);
            if (!*contents) {
                self->alertUnopened(path, contents->error());
                // The file was all there was to open (the application
                // started with it): a new collage, as a start with nothing
                // to open gives, rather than no window at all.
                if (self->m_documents.empty() && self->m_reading.empty())
                    self->newDocument();
                return;
            }
            opened->takeContents(std::move(contents->value()), path);
            self->adopt(std::move(opened));
            if (replacesUnstarted)
                self->discardUnstartedDocuments();
        });
    };
    if (!Thread::detach("project-read", read))
        read();
    return reading;
}

Rect DocumentController::cascadedFrame(Rect frame, bool placed, const std::vector<Rect>& openFrames, const Rect& screen)
{
    if (openFrames.empty())
        return frame;
    if (!placed)
        frame.origin = openFrames.back().origin;
    auto covers = [&](Point origin) {
        for (const Rect& open : openFrames) {
            if (std::abs(open.origin.x - origin.x) < kCascadeStep / 2 && std::abs(open.origin.y - origin.y) < kCascadeStep / 2)
                return true;
        }
        return false;
    };
    // The farthest a top-left corner goes: where the window still fits, or
    // for a window larger than the screen (800 high on a 768 one) a quarter
    // of the way in, so that it steps too and its title bar stays in reach.
    Point farthest { screen.origin.x + std::max(screen.size.width - frame.size.width, screen.size.width / 4),
        screen.origin.y + std::max(screen.size.height - frame.size.height, screen.size.height / 4) };
    auto onScreen = [&](Point p) {
        return p.x >= screen.origin.x && p.y >= screen.origin.y && p.x <= farthest.x && p.y <= farthest.y;
    };
    if (!placed && !onScreen(frame.origin))
        frame.origin = screen.origin;
    // Bounded: past as many steps as there are windows, one free place has
    // been found or the screen is full of them and the last try stands.
    for (size_t step = 0; step <= openFrames.size() && covers(frame.origin); ++step) {
        Point next { frame.origin.x + kCascadeStep, frame.origin.y + kCascadeStep };
        frame.origin = onScreen(next) ? next : screen.origin;
    }
    return frame;
}

std::vector<MyDocument*> DocumentController::openDocuments() const
{
    std::vector<MyDocument*> open;
    for (const auto& document : m_documents) {
        MainWindowController* controller = document->windowController();
        if (controller->window()->isVisible() || controller->isAtFirstChooser())
            open.push_back(document.get());
    }
    return open;
}

void DocumentController::forget(const MyDocument* closing)
{
    // The window is still closing: the document goes once the close has
    // returned.
    QTimer::singleShot(0, qApp, [alive = m_self.watch(), closing] {
        if (DocumentController* self = alive.get())
            std::erase_if(self->m_documents, [closing](const std::unique_ptr<MyDocument>& document) { return document.get() == closing; });
    });
}

bool DocumentController::reviewUnsavedDocuments()
{
    for (auto& document : m_documents) {
        // A closed window's document is gone for the user: asking to save
        // it would name something no longer on screen.
        if (!document->windowController()->window()->isVisible())
            continue;
        if (!document->askToSaveChanges())
            return false;
    }
    return true;
}

void DocumentController::terminate()
{
    // Every document has had its say: the windows close quietly, or each
    // would ask to quit (and to save) all over again as it goes.
    m_terminating = true;
    for (auto& document : m_documents)
        document->windowController()->close();
    if (onTerminate)
        onTerminate();
    m_terminating = false;
}

void DocumentController::openDocument()
{
    Dialogs::FilePanel panel;
    panel.title = "Open";
    panel.extensions = { MyDocument::kExtension };
    panel.typeName = MyDocument::kTypeName;
    panel.directory = Paths::firstExistingFolder({ Paths::documents(), Paths::home() });
    panel.allowsMultipleSelection = true;
    bool opened = false;
    for (const std::string& path : Dialogs::shared().runOpenPanel(panel)) {
        // A file still being read takes the unstarted window's place once
        // it opens.
        MyDocument* document = openDocument(path, true);
        opened = (document && !document->isReading()) || opened;
    }
    if (opened)
        discardUnstartedDocuments();
}

void DocumentController::discardUnstartedDocuments()
{
    // A new document still at its first chooser was the way in, and a
    // project opened instead takes its place. It goes once the command that
    // opened the project (perhaps its own chooser's) has returned.
    std::vector<const MyDocument*> unstarted;
    for (const auto& document : m_documents) {
        if (document->windowController()->isAtFirstChooser() && !document->isDocumentEdited())
            unstarted.push_back(document.get());
    }
    for (const MyDocument* document : unstarted)
        document->windowController()->gettwin()->cancel();
    QTimer::singleShot(0, qApp, [alive = m_self.watch(), unstarted] {
        DocumentController* self = alive.get();
        if (!self)
            return;
        auto& documents = self->m_documents;
        std::erase_if(documents, [&](const std::unique_ptr<MyDocument>& document) {
            return std::find(unstarted.begin(), unstarted.end(), document.get()) != unstarted.end()
                && document->windowController()->isAtFirstChooser();
        });
    });
}

}
