#pragma once

#include <functional>
#include <string>

#include "platform/core/Error.h"

namespace montrelle::Thread {

// Runs fn on a new thread that nobody joins, named for debuggers and `top`
// (the first 15 characters). An exception escaping fn is logged, not let
// loose. Fails only when the system has no thread to give.
ErrorOr<void> detach(std::string name, std::function<void()> fn);

}
