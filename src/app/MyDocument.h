#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/InputWhileBuilding.h"
#include "canvas/CreatingCardProperty.h"
#include "canvas/NodeViewProperty.h"
#include "canvas/ProjectFile.h"
#include "editor/EditorDocument.h"
#include "platform/core/Error.h"
#include "platform/gui/Dialogs.h"
#include "window/MainWindowDocument.h"

namespace montrelle {

class MainWindowController;
class AssetCollectionView;
class Window;

// The user-default keys every part of the application shares.
inline constexpr const char* TransitionTypeKey = "transitionType";
inline constexpr const char* IsFromSaveProject = "IsFromSaveProject";
inline constexpr const char* ISAREADYLOAD = "ISAREADYLOAD";
inline constexpr const char* TransitionOptionKey = "transitionOption";
inline constexpr const char* WindowDurationKey = "windowDuration";
inline constexpr const char* TransparentBackgroundKey = "transparentBackground";
inline constexpr const char* SortByKey = "sortby";
inline constexpr const char* AscendingKey = "ascending";
inline constexpr const char* BrowseDurationKey = "browseDuration";
inline constexpr const char* SlideTransitionKey = "slideTransition";
inline constexpr const char* SlideAutocycleKey = "slideAutocycle";
inline constexpr const char* SlideIntervalKey = "slideInterval";
inline constexpr const char* PageSizeIndex = "PageSizeIndex";
inline constexpr const char* SAVEMODEL = "SAVEMODEL";

// One collage: its window, its page and its project file.
class MyDocument : public EditorDocument, public MainWindowDocument {
public:
    static constexpr const char* kExtension = "montrelle";
    static constexpr const char* kTypeName = "Montrelle collage";
    static constexpr const char* kOnlineHelpURL = "https://montrelle.org/help";
    static constexpr const char* kFeedbackURL = "https://montrelle.org/feedback";
    // The project's web page, where the rating prompt sends the user.
    static constexpr const char* kProjectURL = "https://montrelle.org/";

    // What the document asks of the application around it.
    struct Application {
        // Ends the application.
        std::function<void()> terminate;
        std::function<void()> newDocument;
        std::function<void()> openDocument;
        // Offers every open document with unsaved changes for saving before
        // the application ends; false when the user cancels. Without it only
        // this document is offered.
        std::function<bool()> reviewUnsavedDocuments;
        // Quitting has begun: a window that closes now asks nothing.
        std::function<bool()> isTerminating;
        // The documents whose windows (or first choosers) are open, this
        // one among them, in the order they opened.
        std::function<std::vector<MyDocument*>()> openDocuments;
        // This document's window has closed while others stay open: the
        // document goes.
        std::function<void()> closeDocument;
    };

    MyDocument();
    ~MyDocument() override;

    void setApplication(Application application) { m_application = std::move(application); }

    // Seeds the user defaults, empties the scratch folder and records the
    // time of this start.
    void initUserDefaults();

    // Reads a project file. A damaged file is refused with the reason; a
    // well-formed one without a page record opens the default new page.
    ErrorOr<void> readFromData(std::span<const uint8_t> data);
    // Captures the page and returns the file's bytes.
    ErrorOr<std::vector<uint8_t>> dataOfType();

    static const char* windowNibName() { return "MyDocument"; }
    // Builds the window around the page canvas, then wakes it and wires it.
    void makeWindowControllers(std::shared_ptr<AssetCollectionView> canvas);
    void awakeFromNib();
    void windowControllerDidLoadNib(MainWindowController& controller);

    MainWindowController* windowController() const { return m_windowController.get(); }

    void updataNodePropertys();
    CreatingCardProperty& getccproperty(CreatingCardProperty& property);
    void initAppWindowFromProperty();
    void setacvproperty(const CreatingCardProperty& property);
    const std::vector<NodeViewProperty>& nvpNodes() const { return m_nvpNodes; }
    void setNvpNodes(const std::vector<NodeViewProperty>& nodes) { m_nvpNodes = nodes; }
    const std::vector<NodeViewProperty>& tmpNodes() const { return m_tmpNodes; }
    const std::vector<CreatingCardProperty>& ccpNodes() const { return m_ccpNodes; }

    // The change count of the document.
    void updateChangeCount(ChangeType change) override;
    bool isDocumentEdited() const { return m_edited; }
    // This document was read from a project file.
    bool isFromSaveProject() const { return m_isFromSaveProject; }

    const std::optional<std::string>& fileURL() const { return m_fileURL; }
    // A document never saved is "Untitled", or "Untitled 2" and on when
    // others are open, so that windows and their prompts can be told apart.
    std::string displayName() const override;
    int untitledNumber() const { return m_untitledNumber; }
    void setUntitledNumber(int number) { m_untitledNumber = number; }

    // File commands. Saving writes atomically; a failure is shown and the
    // document stays changed. False when nothing was saved.
    bool saveToPath(const std::string& path);
    bool saveDocumentWithResult();
    bool saveDocumentAsWithResult();
    // Opens a project file into this fresh document.
    ErrorOr<void> readFromPath(const std::string& path);
    // The project at path is being read elsewhere; takeContents brings it.
    void beginReading(const std::string& path);
    bool isReading() const { return m_reading; }
    // A project read from path taken into this fresh document, as
    // readFromPath would.
    void takeContents(ProjectFile::Contents contents, const std::string& path);
    // The file is still being read, or the page's items built.
    bool isOpening() const;

    // Asks whether to save unsaved changes: saved or discarded gives true,
    // cancelled (or a save that failed) false.
    bool askToSaveChanges();

    // MainWindowDocument
    // With other collages open, closing the window closes this one alone
    // (offering its changes for saving); the last one asks to quit.
    bool windowShouldClose() override;
    std::vector<OpenWindow> openWindows() const override;
    void newDocument() override;
    void openDocument() override;
    // Offers the unsaved documents for saving, each once, then ends the
    // application; nothing ends when the user cancels.
    void quitApplication() override;
    void saveDocument() override { saveDocumentWithResult(); }
    void saveDocumentAs() override { saveDocumentAsWithResult(); }
    void changeStyle() override;
    void goOnlinehelp() override;
    void goFeedback() override;
    void openAboutPanel() override;

    void selectBgPicture(const std::string& maskpath, const std::string& isDoubleClick) override;

    // The save panel hides the name's extension; answers true.
    bool prepareSavePanel(Dialogs::FilePanel& panel);
    // How the save panel orders two file names: a plain comparison of their
    // UTF-16 units, the case flag not consulted. -1, 0 or 1.
    static int panel(const Dialogs::FilePanel& panel, const std::string& name1, const std::string& name2, bool caseSensitive);

    // The application's name as prompts and the About box show it.
    static constexpr const char* kApplicationName = "Montrelle";
    // Seconds since 1 January 2001 UTC, the reference of "FirstTime" and
    // "LastTime".
    static double timeIntervalSinceReferenceDate();

private:
    // Takes the records of a project that has been read.
    void adoptContents(ProjectFile::Contents contents);

    void showRatingPrompt();
    // The end of a quit the user agreed to: unsaved documents offered for
    // saving, the rating prompt when due, then the application ends. False
    // when the user cancelled a save.
    bool reviewAndTerminate();
    // Another collage's window, or first chooser, is open.
    bool hasOtherWindows() const;
    void updateTitle();
    // The window this document's prompts stand over.
    Window* promptWindow() const;

    std::vector<NodeViewProperty> m_nvpNodes;
    std::vector<NodeViewProperty> m_tmpNodes;
    std::vector<CreatingCardProperty> m_ccpNodes;
    std::unique_ptr<MainWindowController> m_windowController;
    // While the page opened is built.
    std::unique_ptr<InputWhileBuilding> m_inputWhileBuilding;
    Application m_application;
    std::optional<std::string> m_fileURL;
    int m_untitledNumber = 1;
    bool m_edited = false;
    // Changes done or redone less those undone since the document was last
    // clean; the document is edited unless it is 0.
    static constexpr int kUnreachableChangeCount = 1 << 30;
    int m_changeCount = 0;
    bool m_isFromSaveProject = false;
    bool m_reading = false;
};

}
