#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

// The panels the application asks the user through. The application
// installs the Qt one; tests install a scripted one.
class Dialogs {
public:
    // The platform's return codes.
    static constexpr int Cancel = 0;
    static constexpr int OK = 1;
    using OpenPanelHandler = std::function<void(int returnCode, const std::vector<std::string>& paths)>;

    virtual ~Dialogs() = default;

    // Shows an open panel, as a sheet on the window when there is one, and
    // calls done on the main thread when it ends; the paths are the chosen
    // files with OK, none with Cancel.
    virtual void beginOpenPanel(Window* window, const OpenPanelOptions& options, OpenPanelHandler done) = 0;

    // The process's dialogs; until one is installed, a scripted one with
    // nothing scripted, which cancels every panel.
    static Dialogs& shared();
    static void setShared(std::shared_ptr<Dialogs> dialogs);
};

// Answers panels from a script, in order, and keeps what each asked for.
// An unscripted panel is cancelled.
class ScriptedDialogs : public Dialogs {
public:
    struct Answer {
        int returnCode = Cancel;
        std::vector<std::string> paths;
    };

    void scriptOpenPanel(Answer answer) { m_answers.push_back(std::move(answer)); }
    const std::vector<OpenPanelOptions>& openPanelRequests() const { return m_requests; }

    void beginOpenPanel(Window* window, const OpenPanelOptions& options, OpenPanelHandler done) override;

private:
    std::deque<Answer> m_answers;
    std::vector<OpenPanelOptions> m_requests;
};

}
