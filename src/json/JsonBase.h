#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"

namespace montrelle {

// The domain of every error the JSON reader and writer report.
extern const char* const JsonErrorDomain;

// What the reader and the writer share: the trace of errors of the last run
// and the nesting limit.
class JsonBase {
public:
    enum class TraceChange { Will,
        Did };

    JsonBase();
    virtual ~JsonBase();
    JsonBase(const JsonBase&) = delete;
    JsonBase& operator=(const JsonBase&) = delete;

    // The errors of the last run, innermost first; each after the first has
    // the one before it as its underlying error. Absent until the first
    // error of a run.
    const std::optional<std::vector<Error>>& errorTrace() const { return m_errorTrace; }

    uint64_t maxDepth() const { return m_maxDepth; }
    // 0 means no limit.
    virtual void setMaxDepth(uint64_t maxDepth) { m_maxDepth = maxDepth; }

    void clearErrorTrace();
    void addErrorWithCode(unsigned code, std::string description);

    // Told before and after each change of the trace.
    void setErrorTraceObserver(std::function<void(TraceChange)> observer) { m_traceObserver = std::move(observer); }

protected:
    void replaceErrorTrace(std::optional<std::vector<Error>> trace);
    // One level deeper; false, with error 7, past the limit. The level is
    // counted even without a limit: the writer's indentation needs it.
    bool enterContainer();

    uint64_t depth = 0;

private:
    void announce(TraceChange change);

    std::optional<std::vector<Error>> m_errorTrace;
    uint64_t m_maxDepth = 0;
    std::function<void(TraceChange)> m_traceObserver;
};

// The trace as one line per error, for the log.
std::string describeErrorTrace(const std::optional<std::vector<Error>>& trace);

}
