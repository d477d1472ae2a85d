#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"

namespace montrelle {

class Window;

struct OpenPanelOptions {
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
    bool resolvesAliases = true;
    // Extensions without the dot, as "png"; empty allows every file.
    std::vector<std::string> allowedFileTypes;
    // Empty: wherever the panel last was.
    std::string directory;
};

// What the accessory of a save panel may change of the panel it shows in.
class SavePanel {
public:
    virtual ~SavePanel() = default;
    // The extension (without the dot) the panel filters by and gives the
    // chosen name.
    virtual void setRequiredFileType(const std::string& extension) = 0;
};

// Controls a save panel carries below its own (an export's format and
// quality). The panel hands itself over while it shows, and nothing once it
// has closed; the accessory outlives the panel.
class SavePanelAccessory {
public:
    virtual ~SavePanelAccessory() = default;
    virtual void setSp(SavePanel* panel) = 0;
};

// Alerts and the open and save panels, behind one interface so that the
// application shows them on screen and tests script the answers.
class Dialogs {
public:
    // The platform's return codes.
    static constexpr int Cancel = 0;
    static constexpr int OK = 1;
    using OpenPanelHandler = std::function<void(int returnCode, const std::vector<std::string>& paths)>;

    struct Alert {
        std::string messageText;
        std::string informativeText;
        // The first button is the default one; runAlert answers with the
        // index of the button pressed. The last one cancels: Escape and the
        // window's close button press it.
        std::vector<std::string> buttons;
        bool critical = false;
        // Tells rather than warns (an about box): shown with the
        // information icon.
        bool informational = false;
        // The window the alert is about, brought forward with the alert
        // over it; none: the active window.
        Window* window = nullptr;
    };

    struct FilePanel {
        std::string title;
        // File name extensions offered, without the dot; empty offers any.
        std::vector<std::string> extensions;
        std::string directory;
        // What the file type is called in the panel's filter, e.g.
        // "Montrelle collage"; empty shows the bare patterns.
        std::string typeName;
        // The name proposed by a save panel.
        std::string nameFieldValue;
        // An open panel that takes several files at once.
        bool allowsMultipleSelection = false;
        // A save panel whose name field leaves out the extension; the
        // chosen path still ends in it.
        bool extensionHidden = false;
        // Orders two file names in the panel's list: negative, zero or
        // positive as the first comes before, with or after the second.
        // Empty: the panel's own order.
        using FilenameComparison = std::function<int(const std::string& name1, const std::string& name2, bool caseSensitive)>;
        FilenameComparison compareFilenames;
        // Shown in a save panel below its fields; not owned.
        SavePanelAccessory* accessory = nullptr;
        // A save panel asks before the file it returns is replaced. A
        // caller that writes to another name than the one returned (an
        // extension added) turns this off and asks for the name it writes
        // to, with confirmReplacing: the panel would ask about the wrong
        // file, or not at all.
        bool asksToReplace = true;
    };

    virtual ~Dialogs() = default;

    // Shows an open panel, as a sheet on the window when there is one, and
    // calls done on the main thread when it ends; the paths are the chosen
    // files with OK, none with Cancel.
    virtual void beginOpenPanel(Window* window, const OpenPanelOptions& options, OpenPanelHandler done) = 0;

    // Modal: they return once the user has answered.
    virtual int runAlert(const Alert& alert) = 0;
    // The chosen paths, none when the user cancels.
    virtual std::vector<std::string> runOpenPanel(const FilePanel& panel) = 0;
    virtual std::optional<std::string> runSavePanel(const FilePanel& panel) = 0;
    // The colour and font panels, modal here: the chosen colour or font, or
    // nothing when the user cancels. They open on the colour or font given.
    virtual std::optional<Color> runColorPanel(const std::string& title, const Color& color) = 0;
    virtual std::optional<Font> runFontPanel(const Font& font) = 0;

    // Asks whether the file at path may be replaced, when there is one:
    // true when nothing is there or the user says Replace.
    bool confirmReplacing(const std::string& path);

    // The process's dialogs; until one is installed, a scripted one with
    // nothing scripted, which cancels every panel and answers every alert
    // with its default button.
    static Dialogs& shared();
    static void setShared(std::shared_ptr<Dialogs> dialogs);
};

// Answers from a script instead of the user, and remembers what was asked.
// An alert with no scripted answer gets its default button; a panel with
// none is cancelled.
class ScriptedDialogs : public Dialogs {
public:
    struct PanelAnswer {
        int returnCode = Cancel;
        std::vector<std::string> paths;
    };

    void scriptOpenPanel(PanelAnswer answer) { m_panelAnswers.push_back(std::move(answer)); }
    const std::vector<OpenPanelOptions>& openPanelRequests() const { return m_requests; }
    void beginOpenPanel(Window* window, const OpenPanelOptions& options, OpenPanelHandler done) override;

    struct Answer {
        enum class Kind { Alert,
            Open,
            Save,
            Color,
            Font } kind;
        int button = 0;
        std::optional<std::string> path;
        std::optional<Color> color;
        std::optional<Font> font;
        // An open panel's choice; empty cancels it.
        std::vector<std::string> paths;
    };

    void answerAlert(int button) { m_answers.push_back({ Answer::Kind::Alert, button, {}, {}, {}, {} }); }
    void answerOpen(std::vector<std::string> paths) { m_answers.push_back({ Answer::Kind::Open, 0, {}, {}, {}, std::move(paths) }); }
    void answerSave(std::optional<std::string> path) { m_answers.push_back({ Answer::Kind::Save, 0, std::move(path), {}, {}, {} }); }
    void answerColor(std::optional<Color> color) { m_answers.push_back({ Answer::Kind::Color, 0, {}, color, {}, {} }); }
    void answerFont(std::optional<Font> font) { m_answers.push_back({ Answer::Kind::Font, 0, {}, {}, std::move(font), {} }); }

    // A script of one answer a line: "alert N", "open PATH" (several paths
    // separated by tabs), "open-sheet PATH" (the same, for an open panel
    // run as a sheet), "save PATH", "color R G B A" (RGB), "color W A"
    // (grey), "font SIZE NAME", "cancel-open", "cancel-save", "cancel-color"
    // or "cancel-font"; blank lines and lines starting with '#' are skipped.
    static ErrorOr<ScriptedDialogs> fromScript(const std::string& text);
    static ErrorOr<ScriptedDialogs> fromFile(const std::string& path);

    int runAlert(const Alert& alert) override;
    std::vector<std::string> runOpenPanel(const FilePanel& panel) override;
    std::optional<std::string> runSavePanel(const FilePanel& panel) override;
    std::optional<Color> runColorPanel(const std::string& title, const Color& color) override;
    std::optional<Font> runFontPanel(const Font& font) override;

    const std::vector<Alert>& alertsShown() const { return m_alerts; }
    const std::vector<FilePanel>& panelsShown() const { return m_panels; }
    // The colour each colour panel opened on, and the font of each font panel.
    const std::vector<Color>& colorPanelsShown() const { return m_colorPanels; }
    const std::vector<Font>& fontPanelsShown() const { return m_fontPanels; }
    size_t pendingAnswers() const { return m_answers.size(); }

private:
    std::optional<Answer> take(Answer::Kind kind);

    std::deque<PanelAnswer> m_panelAnswers;
    std::vector<OpenPanelOptions> m_requests;
    std::deque<Answer> m_answers;
    std::vector<Alert> m_alerts;
    std::vector<FilePanel> m_panels;
    std::vector<Color> m_colorPanels;
    std::vector<Font> m_fontPanels;
};

}
