#pragma once

#include <functional>
#include <string>

namespace montrelle::IncomingURL {

// The application's own URL scheme: addresses the desktop opens with us
// (a browser returning from a sign-in page) arrive here, from our command
// line or handed over by a second start of the program.
inline constexpr const char* kScheme = "montrelle";

// Whether the text is an address of our scheme.
bool isOwnURL(const std::string& text);

// The one receiver of such addresses; the last one set wins. An empty
// function removes it.
void setHandler(std::function<void(const std::string&)> handler);

// Hands the address to the receiver (main thread only); without one it is
// logged and dropped.
void deliver(const std::string& url);

// Why the addresses the browser opens cannot reach this program (no socket
// of ours could be made for them, or another Montrelle takes them); empty
// while they can. A sign-in through the browser asks first, so that the
// user is told rather than left waiting for an answer that never comes.
// Main thread only.
void setUnavailable(std::string reason);
const std::string& unavailableReason();

}
