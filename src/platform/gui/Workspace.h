#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace montrelle::Workspace {

// Opens a web address in the user's browser (through xdg-open) without
// waiting for it. False when the opener could not be started.
bool openURL(const std::string& url);

// Shows a folder in the user's file manager. Returns at once: whether a
// program is set to show folders is asked of xdg-mime beside the event loop,
// and shown is then called on the main thread, false when none is set or
// the opener could not be started (xdg-open would then fail out of sight).
// A question that takes too long is not taken for a "no": the folder is
// handed to xdg-open all the same.
void openFolder(const std::string& path, std::function<void(bool shown)> shown);

// Replaces the opener; tests record the addresses. An empty function
// restores xdg-open. With an opener, openFolder asks nothing and answers at
// once.
void setOpener(std::function<bool(const std::string&)> opener);

// What runProgram reports instead of an exit status.
constexpr int kNotStarted = -1;
constexpr int kTimedOut = -2;

// Runs command (the program, then its arguments) beside the event loop, its
// input empty, and calls finished once on the main thread with its exit
// status and the first keptOutput bytes of its standard output. The rest of
// its output is read and dropped, or never taken in: a program that writes
// without end costs no memory. A program still running after timeLimit (when
// not zero) is killed and reported as kTimedOut; one still running when the
// application ends is ended with it.
using ProgramFinished = std::function<void(int status, std::string output)>;
void runProgram(const std::vector<std::string>& command, ProgramFinished finished, size_t keptOutput = 0,
    std::chrono::milliseconds timeLimit = std::chrono::milliseconds(0));

}
