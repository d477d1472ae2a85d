#pragma once

#include <functional>
#include <string>
#include <vector>

namespace montrelle {

// What the main window asks of the document that owns it: its menu
// commands and whether it may close.
class MainWindowDocument {
public:
    virtual ~MainWindowDocument() = default;

    virtual bool windowShouldClose() = 0;
    // The name the window shows: the project file's, or "Untitled".
    virtual std::string displayName() const { return "Untitled"; }
    virtual void newDocument() { }
    virtual void openDocument() { }
    // File › Quit: ends the application once every unsaved document has
    // been offered for saving.
    virtual void quitApplication() { }
    virtual void saveDocument() { }
    virtual void saveDocumentAs() { }
    virtual void changeStyle() { }
    virtual void goOnlinehelp() { }
    virtual void goFeedback() { }
    virtual void openAboutPanel() { }
    // The background browser's choice: the picture's path, and "1" after a
    // double-click or "0" after a selection.
    virtual void selectBgPicture(const std::string& /*maskpath*/, const std::string& /*isDoubleClick*/) { }

    // One open collage as the Window menu lists it.
    struct OpenWindow {
        std::string title;
        // The window asking: its own document.
        bool current = false;
        std::function<void()> bringToFront;
    };
    // The application's open collages, in the order they opened.
    virtual std::vector<OpenWindow> openWindows() const { return {}; }
};

}
