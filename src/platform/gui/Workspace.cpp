/*
 * Launches outside programs for the GUI: xdg-open for addresses and folders, and runProgram, which
 * runs a command under Qt's event loop and reports its status and capped output once. openFolder
 * first asks xdg-mime through runProgram whether any program shows folders, then opens through
 * openURL. An opener set through setOpener bypasses both xdg tools. Each process belongs to the
 * application object, and one shared callback slot yields a single report whether the program
 * fails to start, ends or is killed.
 */
#include "platform/gui/Workspace.h"

#include <algorithm>
#include <memory>

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "platform/core/Log.h"

namespace montrelle::Workspace {

namespace {

// Empty by default; when set, openURL and openFolder hand everything to it.
std::function<bool(const std::string&)> s_opener;

// What xdg-mime answers is the name of one .desktop file.
constexpr size_t kDesktopNameBytes = 4096;
constexpr std::chrono::milliseconds kQueryTimeLimit { 3000 };

// Input always comes from the null device, so the program never waits on it; standard output is
// kept only when the caller wants some of it.
void discardOutput(QProcess& process, bool keepStandardOutput)
{
    process.setStandardInputFile(QProcess::nullDevice());
    if (!keepStandardOutput)
        process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
}

}

bool openURL(const std::string& url)
{
    if (s_opener)
        return s_opener(url);
    // Detached, so the browser outlives neither a modal alert nor us; what
    // it writes goes nowhere, not to our log.
    QProcess opener;
    opener.setProgram(QStringLiteral("xdg-open"));
    opener.setArguments({ QString::fromStdString(url) });
    discardOutput(opener, false);
    bool started = opener.startDetached();
    if (!started)
        logWarning("cannot start xdg-open for " + url);
    return started;
}

void openFolder(const std::string& path, std::function<void(bool shown)> shown)
{
    // Captures the path by value, as it runs later from the xdg-mime callback; with programSet
    // false it reports false and opens nothing.
    auto open = [path, shown = std::move(shown)](bool programSet) {
        bool opened = programSet && openURL("file://" + path);
        if (shown)
            shown(opened);
    };
    if (s_opener) {
        open(true);
        return;
    }
    runProgram({ "xdg-mime", "query", "default", "inode/directory" },
        [open = std::move(open)](int status, std::string output) {
            if (status == kTimedOut) {
                logWarning("xdg-mime did not say in time which program shows folders; trying xdg-open");
                open(true);
                return;
            }
            // Exit 0 with a blank answer still counts as no program set.
            bool programSet = status == 0 && QByteArray::fromStdString(output).trimmed().size() > 0;
            if (!programSet)
                logWarning("no program is set to show folders (inode/directory)");
            open(programSet);
        },
        kDesktopNameBytes, kQueryTimeLimit);
}

void setOpener(std::function<bool(const std::string&)> opener)
{
    s_opener = std::move(opener);
}

void runProgram(const std::vector<std::string>& command, ProgramFinished finished, size_t keptOutput,
    std::chrono::milliseconds timeLimit)
{
    QStringList arguments;
    for (size_t i = 1; i < command.size(); ++i)
        arguments << QString::fromStdString(command[i]);
    // The process object belongs to the application, so that one still
    // running when the application ends goes with it.
    auto* process = new QProcess(QCoreApplication::instance());
    discardOutput(*process, keptOutput > 0);
    auto output = std::make_shared<std::string>();
    auto report = std::make_shared<ProgramFinished>(std::move(finished));
    // Whichever comes first of a start failure, an exit or the timeout moves the callback out and
    // clears the slot, so later signals report nothing more.
    auto once = [process, report, output](int status) {
        if (!*report)
            return;
        auto finishedNow = std::move(*report);
        *report = nullptr;
        process->deleteLater();
        finishedNow(status, std::move(*output));
    };
    // Read as it comes, so that Qt's buffer never holds more than one read.
    auto take = [process, output, keptOutput] {
        QByteArray got = process->readAllStandardOutput();
        // Never negative: output never grows past keptOutput, so once it is full room is 0 and
        // further reads are dropped.
        size_t room = keptOutput - output->size();
        output->append(got.constData(), std::min(room, size_t(got.size())));
    };
    if (keptOutput > 0)
        QObject::connect(process, &QProcess::readyReadStandardOutput, process, take);
    QObject::connect(process, &QProcess::errorOccurred, process, [once](QProcess::ProcessError error) {
        // A program that started ends in finished, which reports it.
        if (error == QProcess::FailedToStart)
            once(kNotStarted);
    });
    QObject::connect(process, &QProcess::finished, process, [once, take, keptOutput](int exitCode, QProcess::ExitStatus exitStatus) {
        if (keptOutput > 0)
            take();
        // A crashed program is reported as kNotStarted, not with an exit code.
        once(exitStatus == QProcess::NormalExit ? exitCode : kNotStarted);
    });
    if (timeLimit.count() > 0) {
        QTimer::singleShot(timeLimit, process, [process, once] {
            if (process->state() == QProcess::NotRunning)
                return;
            // Reported before the kill, so the finished signal the kill brings finds the callback
            // already spent.
            once(kTimedOut);
            process->kill();
        });
    }
    process->start(QString::fromStdString(command.front()), arguments);
}

}
