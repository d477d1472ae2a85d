#include "output/MailHandOff.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace montrelle {

namespace {

MailHandOff::Launcher s_launcher;

int runProgram(const std::vector<std::string>& command)
{
    QStringList arguments;
    for (size_t i = 1; i < command.size(); ++i)
        arguments << QString::fromStdString(command[i]);
    QProcess process;
    process.start(QString::fromStdString(command.front()), arguments);
    if (!process.waitForStarted())
        return -1;
    // xdg-email hands the message to the mail program and returns.
    if (!process.waitForFinished(30'000)) {
        process.kill();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

}

std::vector<std::string> MailHandOff::arguments(const std::string& attachmentPath)
{
    return { "xdg-email", "--utf8", "--subject", kSubject, "--body", kBody, "--attach", attachmentPath };
}

ErrorOr<void> MailHandOff::open(const std::string& attachmentPath)
{
    auto command = arguments(attachmentPath);
    int status = s_launcher ? s_launcher(command) : runProgram(command);
    if (status == -1)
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

void MailHandOff::setLauncher(Launcher launcher)
{
    s_launcher = std::move(launcher);
}

}
