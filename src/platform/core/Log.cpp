/*
 * Sends each message, under one mutex, to the sink when one is set, debug messages included; with
 * no sink, debug messages are dropped and the rest go to standard error as one line each.
 */
#include "platform/core/Log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace montrelle {

namespace {

std::mutex& sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

LogSink& sink()
{
    static LogSink current;
    return current;
}

const char* levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return "debug";
    case LogLevel::Info:
        return "info";
    case LogLevel::Warning:
        return "warning";
    case LogLevel::Error:
        return "error";
    }
    return "?";
}

}

void logMessage(LogLevel level, std::string_view text)
{
    std::lock_guard lock(sinkMutex());
    // The sink runs with the non-recursive mutex held, so a sink that logs or calls setLogSink
    // would lock it twice.
    if (sink()) {
        sink()(level, text);
        return;
    }
    if (level == LogLevel::Debug)
        return;
    std::string line = "montrelle: ";
    line += levelName(level);
    line += ": ";
    line += text;
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

void setLogSink(LogSink newSink)
{
    std::lock_guard lock(sinkMutex());
    sink() = std::move(newSink);
}

}
