/*
 * Answers dialogs from a script instead of the user, and holds the process's shared dialogs.
 * fromFile reads the script and fromScript turns each line into a queued answer through the
 * answerX methods. Each runX call first records what was asked and then takes the front answer
 * with take, which hands it over only when its kind matches. Open panels run as sheets use their
 * own queue, filled by scriptOpenPanel. Until setShared installs another, the shared instance is a
 * ScriptedDialogs with nothing queued.
 */
#include "platform/gui/Dialogs.h"

#include <filesystem>
#include <sstream>
#include <vector>

#include "platform/core/FileSystem.h"
#include "platform/core/Log.h"

namespace montrelle {

namespace {

// The paths of a script line, separated by tabs.
std::vector<std::string> tabSeparated(const std::string& rest)
{
    std::vector<std::string> paths;
    std::istringstream fields(rest);
    // Empty fields are dropped, so "a\t\tb" gives two paths.
    for (std::string path; std::getline(fields, path, '\t');) {
        if (!path.empty())
            paths.push_back(path);
    }
    return paths;
}

// Numbers in [0, 1], as many as the line has; nothing when one is not.
std::optional<std::vector<double>> unitNumbers(const std::string& text)
{
    std::istringstream in(text);
    std::vector<double> numbers;
    std::string word;
    while (in >> word) {
        try {
            size_t used = 0;
            // A word must be a number from end to end: "0.5x" stops after 3 of 4 characters and is
            // refused. The range test is written negated so NaN fails it too.
            double value = std::stod(word, &used);
            if (used != word.size() || !(value >= 0 && value <= 1))
                return std::nullopt;
            numbers.push_back(value);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    // A blank text gives an empty list rather than nothing; the callers then refuse it by its
    // count.
    return numbers;
}

std::optional<Color> colorFromScript(const std::string& text)
{
    auto numbers = unitNumbers(text);
    if (!numbers)
        return std::nullopt;
    const std::vector<double>& n = *numbers;
    // "1 0 0 1" is opaque red; "0.5 1" is half grey. Any other count, three numbers for example,
    // is refused.
    if (n.size() == 4)
        return Color::rgb(n[0], n[1], n[2], n[3]);
    if (n.size() == 2)
        return Color::gray(n[0], n[1]);
    return std::nullopt;
}

std::optional<Font> fontFromScript(const std::string& text)
{
    // The size runs up to the first space and the name is everything after it, spaces included:
    // "12 Serif Bold" gives size 12 and name "Serif Bold". "12pt Serif" fails because only 2 of
    // the 4 size characters parse.
    auto space = text.find(' ');
    if (space == std::string::npos || space + 1 >= text.size())
        return std::nullopt;
    try {
        size_t used = 0;
        double size = std::stod(text.substr(0, space), &used);
        if (used != space || !(size > 0))
            return std::nullopt;
        return Font(text.substr(space + 1), size);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::shared_ptr<Dialogs>& sharedDialogs()
{
    // Built on first use, so shared() works before any setShared.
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

bool Dialogs::confirmReplacing(const std::string& path)
{
    std::error_code error;
    // symlink_status does not follow links, so a link is judged as itself, and a dangling link
    // still counts as existing. A failed lookup or a missing path means there is nothing to ask
    // about.
    std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
    // A folder of that name is not replaced by a write: the write says why.
    if (error || !std::filesystem::exists(status) || std::filesystem::is_directory(status))
        return true;
    std::filesystem::path file(path);
    Alert question { "“" + file.filename().string() + "” already exists. Do you want to replace it?",
        "A file with the same name already exists in “" + file.parent_path().filename().string()
            + "”. Replacing it will overwrite its current contents.",
        { "Replace", "Cancel" }, false };
    // Button 0 is "Replace", so an unscripted ScriptedDialogs confirms the replacement.
    return runAlert(question) == 0;
}

void ScriptedDialogs::beginOpenPanel(Window*, const OpenPanelOptions& options, OpenPanelHandler done)
{
    m_requests.push_back(options);
    PanelAnswer answer;
    // With nothing scripted the answer stays a default PanelAnswer: Cancel with no paths.
    if (!m_panelAnswers.empty()) {
        answer = std::move(m_panelAnswers.front());
        m_panelAnswers.pop_front();
    }
    // Paths reach the handler only with OK, as the interface promises.
    if (answer.returnCode != OK)
        answer.paths.clear();
    // The handler runs before this call returns, not later as on screen.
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
        // Skipped lines are counted too, so an error names the file's own line number.
        ++number;
        // Trailing carriage returns and spaces are trimmed, so CRLF scripts parse.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line.empty() || line.front() == '#')
            continue;
        auto space = line.find(' ');
        std::string word = line.substr(0, space);
        std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (word == "alert") {
            try {
                // A non-numeric argument throws, which falls through to the error below.
                dialogs.answerAlert(std::stoi(rest));
                continue;
            } catch (const std::exception&) {
            }
        } else if (word == "open" && !rest.empty()) {
            dialogs.answerOpen(tabSeparated(rest));
            continue;
        } else if (word == "open-sheet" && !rest.empty()) {
            dialogs.scriptOpenPanel({ OK, tabSeparated(rest) });
            continue;
        } else if (word == "save" && !rest.empty()) {
            dialogs.answerSave(rest);
            continue;
        } else if (word == "cancel-open" && rest.empty()) {
            dialogs.answerOpen({});
            continue;
        } else if (word == "cancel-save" && rest.empty()) {
            dialogs.answerSave(std::nullopt);
            continue;
        } else if (word == "color") {
            if (auto color = colorFromScript(rest)) {
                dialogs.answerColor(color);
                continue;
            }
        } else if (word == "font") {
            if (auto font = fontFromScript(rest)) {
                dialogs.answerFont(font);
                continue;
            }
        } else if (word == "cancel-color" && rest.empty()) {
            dialogs.answerColor(std::nullopt);
            continue;
        } else if (word == "cancel-font" && rest.empty()) {
            dialogs.answerFont(std::nullopt);
            continue;
        }
        // Any unknown word, or a known word with a bad argument, fails the whole script; answers
        // queued from earlier lines are discarded.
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

// Answers are taken strictly in order. An answer of the wrong kind stays at the front, so the
// script "save a" followed by an alert logs a warning and gives the alert its default button,
// while "a" still waits for a save panel.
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
    // Unscripted alerts get button 0, the default one.
    if (!answer)
        return 0;
    return answer->button;
}

std::vector<std::string> ScriptedDialogs::runOpenPanel(const FilePanel& panel)
{
    m_panels.push_back(panel);
    auto answer = take(Answer::Kind::Open);
    if (!answer)
        return {};
    // A single-selection panel keeps only the first path, so "a\tb" gives {"a"}.
    if (!panel.allowsMultipleSelection && answer->paths.size() > 1)
        answer->paths.resize(1);
    return answer->paths;
}

std::optional<std::string> ScriptedDialogs::runSavePanel(const FilePanel& panel)
{
    m_panels.push_back(panel);
    auto answer = take(Answer::Kind::Save);
    // The answer's path may itself be empty, from "cancel-save".
    return answer ? answer->path : std::nullopt;
}

std::optional<Color> ScriptedDialogs::runColorPanel(const std::string&, const Color& color)
{
    m_colorPanels.push_back(color);
    auto answer = take(Answer::Kind::Color);
    return answer ? answer->color : std::nullopt;
}

std::optional<Font> ScriptedDialogs::runFontPanel(const Font& font)
{
    m_fontPanels.push_back(font);
    auto answer = take(Answer::Kind::Font);
    return answer ? answer->font : std::nullopt;
}

}
