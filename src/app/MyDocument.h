#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/InputWhileBuilding.h"
#include "app/ProjectWriter.h"
#include "canvas/ProjectFile.h"
#include "editor/EditorDocument.h"
#include "platform/core/Error.h"
#include "platform/gui/Dialogs.h"
#include "window/MainWindowDocument.h"

namespace montrelle {

class MainWindowController;
class AssetCollectionView;
class Window;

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

    // Opening. A project file's bytes are read into the page value
    // (ProjectFile::read) and the document takes it, to be built into the
    // window by initAppWindowFromProperty. A damaged file is refused with
    // the reason; a well-formed one without a page record opens the default
    // new page. A file of more than DocumentController::kReadAtOnce is read
    // and decoded on a thread of its own, and taken with takeContents.
    ErrorOr<void> readFromData(std::span<const uint8_t> data);
    // Saving. The page is taken as a save writes it (a page still being
    // built is saved whole, and the text being typed becomes its step
    // first); the document's ProjectWriter makes the file's records, its
    // archive and its text from it and writes them, away from the window.
    ProjectWriter::Page updataNodePropertys();

    static const char* windowNibName() { return "MyDocument"; }
    // Builds the window around the page canvas, then wakes it and wires it.
    void makeWindowControllers(std::shared_ptr<AssetCollectionView> canvas);
    void awakeFromNib();
    void windowControllerDidLoadNib(MainWindowController& controller);

    MainWindowController* windowController() const { return m_windowController.get(); }

    // Builds the window's page from the project read, which it then no
    // longer holds; a file without a page record opens the default page.
    void initAppWindowFromProperty();
    // The project read and not yet built into the window.
    const std::optional<ProjectFile::Contents>& openedContents() const { return m_opened; }

    // The change count of the document.
    void updateChangeCount(ChangeType change) override;
    bool isDocumentEdited() const { return m_edited; }
    // This document was read from a project file.
    bool isFromSaveProject() const { return m_isFromSaveProject; }

    const std::optional<std::string>& fileURL() const { return m_fileURL; }
    bool hasFile() const override { return m_fileURL.has_value(); }
    // A document never saved is "Untitled", or "Untitled 2" and on when
    // others are open, so that windows and their prompts can be told apart.
    std::string displayName() const override;
    int untitledNumber() const { return m_untitledNumber; }
    void setUntitledNumber(int number) { m_untitledNumber = number; }

    // File commands. Saving writes atomically; a failure is shown and the
    // document stays changed. False when nothing was saved. These wait for
    // the file to be written (and for the saves begun before).
    bool saveToPath(const std::string& path);
    bool saveDocumentWithResult();
    bool saveDocumentAsWithResult();
    // The same save with the page taken now and written on the document's
    // writer, the window going on meanwhile: the document is clean once the
    // file is written, less the changes made since, and a failure is shown
    // when it is known. What the menu's Save and Save As do.
    void saveToPathInBackground(const std::string& path);
    // Saves are being written.
    bool isSaving() { return !m_writer->isIdle(); }
    // Waits until every save begun has been written, and takes their ends.
    void waitForSaves();
    // Opens a project file into this fresh document: its bytes, read whole
    // within the property list reader's bound, through readFromData.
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
    void saveDocument() override;
    void saveDocumentAs() override;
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
    // The path Save As writes to, asked in the save panel.
    std::optional<std::string> askSavePath();
    // A save given to the writer, and the changes made to the page since
    // its records were taken.
    struct PendingSave {
        uint64_t number = 0;
        int changes = 0;
        bool unreachable = false;
    };
    uint64_t beginSave();
    // Takes the ends of the saves written so far; false when the save
    // `number`, when given, failed.
    bool takeSaveEnds(uint64_t number = 0);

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

    std::optional<ProjectFile::Contents> m_opened;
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
    std::shared_ptr<ProjectWriter> m_writer = ProjectWriter::create();
    std::vector<PendingSave> m_pendingSaves;
    uint64_t m_nextSave = 1;
    uint64_t m_lastSaved = 0;
    AliveToken<MyDocument> m_alive { this };
};

}
