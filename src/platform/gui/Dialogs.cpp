#include "platform/gui/Dialogs.h"

#include <sstream>

#include "platform/core/FileSystem.h"
#include "platform/core/Log.h"

namespace montrelle {

namespace {

std::shared_ptr<Dialogs>& sharedDialogs()
{
    static std::shared_ptr<Dialogs> dialogs = std::make_shared<ScriptedDialogs>();
    return dialogs;
}

}

Dialogs& Dialogs::shared()
{
    return *sharedDialogs();
}

void Dialogs::setShared(std::shared_ptr<Dialogs> dialogs)
{
    // Without on-screen dialogs (headless tools and tests) nothing blocks.
    sharedDialogs() = dialogs ? std::move(dialogs) : std::make_shared<ScriptedDialogs>();
}

void ScriptedDialogs::beginOpenPanel(Window*, const OpenPanelOptions& options, OpenPanelHandler done)
{
    m_requests.push_back(options);
    PanelAnswer answer;
    if (!m_panelAnswers.empty()) {
        answer = std::move(m_panelAnswers.front());
        m_panelAnswers.pop_front();
    }
    if (answer.returnCode != OK)
        answer.paths.clear();
    if (done)
        done(answer.returnCode, answer.paths);
}

ErrorOr<ScriptedDialogs> ScriptedDialogs::fromScript(const std::string& text)
{
    ScriptedDialogs dialogs;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line.empty() || line.front() == '#')
            continue;
        auto space = line.find(' ');
        std::string word = line.substr(0, space);
        std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (word == "alert") {
            try {
                dialogs.answerAlert(std::stoi(rest));
                continue;
            } catch (const std::exception&) {
            }
        } else if (word == "open" && !rest.empty()) {
            dialogs.answerOpen(rest);
            continue;
        } else if (word == "save" && !rest.empty()) {
            dialogs.answerSave(rest);
            continue;
        } else if (word == "cancel-open" && rest.empty()) {
            dialogs.answerOpen(std::nullopt);
            continue;
        } else if (word == "cancel-save" && rest.empty()) {
            dialogs.answerSave(std::nullopt);
            continue;
        }
        return Error { "Dialogs", 1, "dialog script line " + std::to_string(number) + " is not understood: " + line, {} };
    }
    return dialogs;
}

ErrorOr<ScriptedDialogs> ScriptedDialogs::fromFile(const std::string& path)
{
    // A script is a few lines of answers.
    auto bytes = FileSystem::readFile(path, 1u << 20);
    if (bytes.isError())
        return Error { "Dialogs", 2, "cannot read the dialog script " + path, std::make_shared<const Error>(bytes.error()) };
    return fromScript(std::string(bytes->begin(), bytes->end()));
}

std::optional<ScriptedDialogs::Answer> ScriptedDialogs::take(Answer::Kind kind)
{
    if (m_answers.empty())
        return std::nullopt;
    if (m_answers.front().kind != kind) {
        logWarning("scripted dialogs: the next answer is for another kind of dialog");
        return std::nullopt;
    }
    Answer answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

int ScriptedDialogs::runAlert(const Alert& alert)
{
    m_alerts.push_back(alert);
    auto answer = take(Answer::Kind::Alert);
    if (!answer)
        return 0;
    return answer->button;
}

std::optional<std::string> ScriptedDialogs::runOpenPanel(const FilePanel& panel)
{
    m_panels.push_back(panel);
    auto answer = take(Answer::Kind::Open);
    return answer ? answer->path : std::nullopt;
}

std::optional<std::string> ScriptedDialogs::runSavePanel(const FilePanel& panel)
{
    m_panels.push_back(panel);
    auto answer = take(Answer::Kind::Save);
    return answer ? answer->path : std::nullopt;
}

}
