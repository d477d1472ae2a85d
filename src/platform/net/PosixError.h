#pragma once

#include <string>

#include "platform/Error.h"

namespace montrelle {

inline constexpr const char* PosixErrorDomain = "POSIXErrorDomain";

// The error of a failed system call: errno as the code, its text as the
// message, with what was being done in front when given.
Error posixError(int errnum, const std::string& context = {});

}
