#include "app/DocumentController.h"

#include <cmath>
#include <filesystem>

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>

#include "app/MyDocument.h"
#include "editor/PageCanvas.h"
#include "platform/core/Paths.h"
#include "platform/gui/Dialogs.h"
#include "window/MainWindowController.h"

namespace montrelle {

DocumentController::DocumentController(CanvasFactory makeCanvas)
    : m_makeCanvas(std::move(makeCanvas))
{
}

DocumentController::~DocumentController() = default;

MyDocument& DocumentController::adopt(std::unique_ptr<MyDocument> document)
{
    document->setApplication({
        [this] {
            if (onTerminate)
                onTerminate();
        },
        [this] { newDocument(); },
        [this] { openDocument(); },
        [this] { return reviewUnsavedDocuments(); },
    });
    document->makeWindowControllers(m_makeCanvas());
    // Windows opened together would otherwise cover one another exactly,
    // looking like one.
    if (!m_documents.empty()) {
        std::vector<Rect> open;
        for (const auto& other : m_documents)
            open.push_back(other->windowController()->windowFrame());
        QRect area = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry() : QRect(0, 0, 1920, 1080);
        Rect screen { { double(area.x()), double(area.y()) }, { double(area.width()), double(area.height()) } };
        MainWindowController* controller = document->windowController();
        Rect frame = controller->windowFrame();
        Rect placed = cascadedFrame(frame, open, screen);
        if (placed.origin != frame.origin)
            controller->reSizeWindow(placed);
    }
    document->windowController()->showWindow();
    m_documents.push_back(std::move(document));
    return *m_documents.back();
}

MyDocument& DocumentController::newDocument()
{
    return adopt(std::make_unique<MyDocument>());
}

MyDocument* DocumentController::openDocumentWithContentsOfFile(const std::string& path)
{
    std::error_code error;
    std::string absolute = std::filesystem::absolute(path, error).string();
    for (auto& open : m_documents) {
        if (open->fileURL() && *open->fileURL() == absolute) {
            open->windowController()->showWindow();
            return open.get();
        }
    }
    auto document = std::make_unique<MyDocument>();
    if (auto read = document->readFromPath(absolute); !read) {
        Dialogs::shared().runAlert({ "The document “" + std::filesystem::path(path).filename().string() + "” could not be opened.",
            read.error().message, { "OK" }, true });
        return nullptr;
    }
    return &adopt(std::move(document));
}

Rect DocumentController::cascadedFrame(Rect frame, const std::vector<Rect>& openFrames, const Rect& screen)
{
    auto covers = [&](Point origin) {
        for (const Rect& open : openFrames) {
            if (std::abs(open.origin.x - origin.x) < kCascadeStep / 2 && std::abs(open.origin.y - origin.y) < kCascadeStep / 2)
                return true;
        }
        return false;
    };
    // Bounded: past as many steps as there are windows, one free place has
    // been found or the screen is full of them and the last try stands.
    for (size_t step = 0; step <= openFrames.size() && covers(frame.origin); ++step) {
        Point next { frame.origin.x + kCascadeStep, frame.origin.y + kCascadeStep };
        if (next.x + std::min(frame.size.width, screen.size.width) > screen.origin.x + screen.size.width
            || next.y + std::min(frame.size.height, screen.size.height) > screen.origin.y + screen.size.height)
            next = screen.origin;
        frame.origin = next;
    }
    return frame;
}

bool DocumentController::reviewUnsavedDocuments()
{
    for (auto& document : m_documents) {
        if (!document->askToSaveChanges())
            return false;
    }
    return true;
}

void DocumentController::openDocument()
{
    Dialogs::FilePanel panel;
    panel.title = "Open";
    panel.extensions = { MyDocument::kExtension };
    panel.typeName = MyDocument::kTypeName;
    panel.directory = Paths::documents();
    panel.allowsMultipleSelection = true;
    for (const std::string& path : Dialogs::shared().runOpenPanel(panel))
        openDocumentWithContentsOfFile(path);
}

}
