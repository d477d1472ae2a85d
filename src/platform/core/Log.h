#pragma once

#include <functional>
#include <string_view>

namespace montrelle {

enum class LogLevel { Debug,
    Info,
    Warning,
    Error };

// Diagnostics go to standard error, which the desktop session hands to the
// journal. Tests may capture them instead.
void logMessage(LogLevel level, std::string_view text);
inline void logDebug(std::string_view text) { logMessage(LogLevel::Debug, text); }
inline void logInfo(std::string_view text) { logMessage(LogLevel::Info, text); }
inline void logWarning(std::string_view text) { logMessage(LogLevel::Warning, text); }
inline void logError(std::string_view text) { logMessage(LogLevel::Error, text); }

using LogSink = std::function<void(LogLevel, std::string_view)>;
// Replaces where messages go; an empty sink restores standard error.
void setLogSink(LogSink sink);

}
