#include "app/DocumentController.h"

#include <filesystem>

#include <QMainWindow>

#include "app/MyDocument.h"
#include "editor/PageCanvas.h"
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
    if (auto path = Dialogs::shared().runOpenPanel(panel))
        openDocumentWithContentsOfFile(*path);
}

}
