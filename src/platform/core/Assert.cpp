/*
 * Logs a failed assertion's location, condition and text, then aborts.
 */
#include "platform/core/Assert.h"

#include <cstdio>
#include <cstdlib>

#include "platform/core/Log.h"

namespace montrelle {

void assertionFailed(const char* file, int line, const char* condition, const char* text)
{
    char buffer[1024];
    // A message longer than the buffer is truncated by snprintf.
    std::snprintf(buffer, sizeof buffer, "%s:%d: assertion failed (%s): %s", file, line, condition, text);
    logMessage(LogLevel::Error, buffer);
    std::abort();
}

}
