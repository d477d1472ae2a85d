/*
 * Holds the process-wide Dialogs, falling back to an empty scripted one, and answers open panels
 * from the scripted queue.
 */
#include "platform/Dialogs.h"

namespace montrelle {

namespace {

std::shared_ptr<Dialogs>& sharedDialogs()
{
    static std::shared_ptr<Dialogs> dialogs = std::make_shared<ScriptedDialogs>();
    return dialogs;
}

}

Dialogs& Dialogs::shared()
{
    return *sharedDialogs();
}

void Dialogs::setShared(std::shared_ptr<Dialogs> dialogs)
{
    // Passing null installs a fresh scripted instance, so shared() never dereferences an empty
    // pointer.
    sharedDialogs() = dialogs ? std::move(dialogs) : std::make_shared<ScriptedDialogs>();
}

void ScriptedDialogs::beginOpenPanel(Window*, const OpenPanelOptions& options, OpenPanelHandler done)
{
    // Every call records its options, whether or not an answer was scripted for it.
    m_requests.push_back(options);
    Answer answer;
    if (!m_answers.empty()) {
        answer = std::move(m_answers.front());
        m_answers.pop_front();
    }
    // Any code other than OK reports no paths, even if the script gave some. An exhausted script
    // gives Cancel with no paths.
    if (answer.returnCode != OK)
        answer.paths.clear();
    if (done)
        done(answer.returnCode, answer.paths);
}

}
