/*
 * Builds the xdg-email command and runs it through the real launcher or one set by setLauncher.
 * The exit status is turned into nothing or an Error for the caller's done.
 */
#include "output/MailHandOff.h"

#include "platform/gui/Workspace.h"

namespace montrelle {

namespace {

// Empty until setLauncher gives it a function; open checks it on every call.
MailHandOff::Launcher s_launcher;

// xdg-email runs the mail program in the foreground and may write without
// end; only its exit status is kept.
void runProgram(const std::vector<std::string>& command, MailHandOff::Finished finished)
{
    Workspace::runProgram(command, [finished = std::move(finished)](int status, std::string) {
        // Program output is dropped, and the workspace's not-started status becomes kNotStarted so
        // answer sees one value.
        finished(status == Workspace::kNotStarted ? MailHandOff::kNotStarted : status);
    });
}

// Maps a status to the result: 0 gives nothing, 3 the no-mail-program Error, kNotStarted the
// not-started one, and any other, say 1, an Error carrying that status.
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
    // A null done is allowed; the status is then dropped.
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
