#include "output/MailHandOff.h"

#include <memory>

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace montrelle {

namespace {

MailHandOff::Launcher s_launcher;

// The program runs beside the event loop; its end, however late, is
// reported from there. The process object belongs to the application, so
// that one still running when the application ends goes with it.
void runProgram(const std::vector<std::string>& command, MailHandOff::Finished finished)
{
    QStringList arguments;
    for (size_t i = 1; i < command.size(); ++i)
        arguments << QString::fromStdString(command[i]);
    auto* process = new QProcess(QCoreApplication::instance());
    auto report = std::make_shared<MailHandOff::Finished>(std::move(finished));
    auto once = [process, report](int status) {
        if (!*report)
            return;
        auto finishedNow = std::move(*report);
        *report = nullptr;
        process->deleteLater();
        finishedNow(status);
    };
    QObject::connect(process, &QProcess::errorOccurred, process, [once](QProcess::ProcessError error) {
        // A program that started ends in finished, which reports it.
        if (error == QProcess::FailedToStart)
            once(MailHandOff::kNotStarted);
    });
    QObject::connect(process, &QProcess::finished, process, [once](int exitCode, QProcess::ExitStatus exitStatus) {
        once(exitStatus == QProcess::NormalExit ? exitCode : MailHandOff::kNotStarted);
    });
    process->start(QString::fromStdString(command.front()), arguments);
}

ErrorOr<void> answer(int status)
{
    if (status == MailHandOff::kNotStarted)
        return Error("montrelle.mail", -1, "The mail program could not be started (xdg-email).");
    // xdg-email's status for a missing tool: no mail program is set up.
    if (status == 3)
        return Error("montrelle.mail", status,
            "No mail program was found to take the message (xdg-email ended with status 3).");
    if (status != 0)
        return Error("montrelle.mail", status,
            "The mail program did not take the message (xdg-email ended with status " + std::to_string(status)
                + ").");
    return {};
}

}

std::vector<std::string> MailHandOff::arguments(const std::string& attachmentPath)
{
    return { "xdg-email", "--utf8", "--subject", kSubject, "--body", kBody, "--attach", attachmentPath };
}

void MailHandOff::open(const std::string& attachmentPath, Done done)
{
    auto command = arguments(attachmentPath);
    Finished finished = [done = std::move(done)](int status) {
        if (done)
            done(answer(status));
    };
    if (s_launcher)
        s_launcher(command, std::move(finished));
    else
        runProgram(command, std::move(finished));
}

void MailHandOff::setLauncher(Launcher launcher)
{
    s_launcher = std::move(launcher);
}

}
