/*
 * Keeps the error trace the JSON reader and writer share: each added error links to the one before
 * it, and an observer, when set, is told before and after every change. It also counts nesting
 * depth against a limit, where 0 means no limit.
 */
#include "json/JsonBase.h"

namespace montrelle {

const char* const JsonErrorDomain = "org.montrelle.json.ErrorDomain";

JsonBase::JsonBase()
{
    // Not virtual here: a derived class's override cannot run yet, so the
    // facade sets its reader's and writer's itself.
    m_maxDepth = 512;
}

JsonBase::~JsonBase() = default;

void JsonBase::announce(TraceChange change)
{
    if (m_traceObserver)
        m_traceObserver(change);
}

void JsonBase::clearErrorTrace()
{
    announce(TraceChange::Will);
    m_errorTrace.reset();
    announce(TraceChange::Did);
}

void JsonBase::addErrorWithCode(unsigned code, std::string description)
{
    announce(TraceChange::Will);
    // The first error of a run starts the trace. Later errors copy the current last error as their
    // underlying one, so A then B gives [A, B with A beneath it].
    if (!m_errorTrace) {
        m_errorTrace.emplace();
        m_errorTrace->emplace_back(JsonErrorDomain, static_cast<int>(code), std::move(description));
    } else {
        auto previous = std::make_shared<const Error>(m_errorTrace->back());
        m_errorTrace->emplace_back(JsonErrorDomain, static_cast<int>(code), std::move(description), std::move(previous));
    }
    announce(TraceChange::Did);
}

void JsonBase::replaceErrorTrace(std::optional<std::vector<Error>> trace)
{
    announce(TraceChange::Will);
    m_errorTrace = std::move(trace);
    announce(TraceChange::Did);
}

bool JsonBase::enterContainer()
{
    // Depth rises before the check, so it stays raised when the check fails. With a limit of 512,
    // the 513th nested container fails.
    ++depth;
    if (m_maxDepth != 0 && depth > m_maxDepth) {
        addErrorWithCode(7, "Nested too deep");
        return false;
    }
    return true;
}

std::string describeErrorTrace(const std::optional<std::vector<Error>>& trace)
{
    // An absent trace prints as (none) and an empty one as a bare pair of parentheses on two
    // lines. Otherwise each error gets one indented "code: message" line.
    if (!trace)
        return "(none)";
    std::string text = "(";
    for (const Error& error : *trace) {
        text += "\n    ";
        text += std::to_string(error.code);
        text += ": ";
        text += error.message;
    }
    text += "\n)";
    return text;
}

}
