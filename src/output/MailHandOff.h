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

    // Starts the mail program and returns at once: xdg-email may take many
    // seconds to find a mail program, or to say there is none, and the
    // window answers meanwhile. done runs on the main thread with its
    // answer: nothing, or an Error when it could not be started or said it
    // failed.
    using Done = std::function<void(ErrorOr<void>)>;
    static void open(const std::string& attachmentPath, Done done);

    // What a launcher reports of the program: its exit status, or
    // kNotStarted.
    static constexpr int kNotStarted = -1;
    using Finished = std::function<void(int status)>;
    // Replaces the launcher (tests record the command line and answer when
    // they choose); it calls finished once, on the main thread. An empty
    // function restores the real one.
    using Launcher = std::function<void(const std::vector<std::string>&, Finished finished)>;
    static void setLauncher(Launcher launcher);
};

}
