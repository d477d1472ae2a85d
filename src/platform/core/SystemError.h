#pragma once

#include <string>

#include "platform/core/Error.h"

namespace montrelle {

// The domain of errors whose code is an errno value.
inline constexpr const char* PosixErrorDomain = "POSIXErrorDomain";

// The system's words for an errno value ("Permission denied").
std::string systemErrorText(int errnoValue);

// The error of a failed system call: errno as the code, its text as the
// message, with what was being done in front when given.
Error systemError(int errnoValue, const std::string& context = {});

}
