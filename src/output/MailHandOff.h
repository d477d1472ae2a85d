#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/core/Error.h"

namespace montrelle {

// A new message in the user's mail program, through xdg-email, with the
// page attached. The recipient is left for the user to fill in.
class MailHandOff {
public:
    static constexpr const char* kSubject = "Best Wishes for You!";
    static constexpr const char* kBody = "\n\nMade with Montrelle\n\n";

    // The command line that opens the message.
    static std::vector<std::string> arguments(const std::string& attachmentPath);

    // Starts the mail program; an Error when it cannot be started or says
    // it failed.
    static ErrorOr<void> open(const std::string& attachmentPath);

    // Replaces the launcher (tests record the command line); it answers the
    // program's exit status, or -1 when the program did not start. An empty
    // function restores the real one.
    using Launcher = std::function<int(const std::vector<std::string>&)>;
    static void setLauncher(Launcher launcher);
};

}
