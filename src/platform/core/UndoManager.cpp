/*
 * Keeps undo and redo stacks of groups of restoring actions. registerUndo puts each action into
 * the top group of the stack that stackForRegistration picks, opening a group when none is open.
 * Outside any explicit group, that group is closed by a call posted to the main-thread queue, so
 * one event's registrations become one step. perform moves the top non-empty group off its stack
 * and runs its actions in reverse, inside a fresh group on the other stack, then calls onChange
 * once. m_level counts open groupings, and m_state decides which stack receives registrations.
 */
#include "platform/core/UndoManager.h"

#include <algorithm>

#include "platform/core/MainThread.h"

namespace montrelle {

UndoManager::UndoManager()
    : m_self(this)
{
}

UndoManager::~UndoManager() { m_self.revoke(); }

std::vector<UndoManager::Group>& UndoManager::stackForRegistration()
{
    // Only while undoing do registrations build the redo step; idle and redoing both feed the undo
    // stack.
    return m_state == State::Undoing ? m_redoStack : m_undoStack;
}

void UndoManager::registerUndo(const void* target, Action action)
{
    if (!action)
        return;
    // Registrations made during a redo must not clear the redo stack, which still holds the later
    // steps.
    if (m_state == State::Idle && m_level == 0) {
        // A new change makes the undone ones unreachable.
        m_redoStack.clear();
    }
    if (m_level == 0) {
        if (m_state != State::Idle || !m_groupsByEvent) {
            // Undo and redo open their own group; without event grouping a
            // lone registration is a step of its own.
            stackForRegistration().push_back({});
        } else {
            // m_eventGroupOpen marks this group as the event's own, so closeEventGroup never ends
            // a group opened explicitly.
            beginUndoGrouping();
            m_eventGroupOpen = true;
            // The watch lets the posted close find the manager already destroyed and do nothing.
            MainThread::post([self = m_self.watch()] {
                if (UndoManager* alive = self.get())
                    alive->closeEventGroup();
            });
        }
    }
    // With m_level above 0, the top group was pushed when the level rose from 0, so back() exists.
    stackForRegistration().back().entries.push_back({ target, std::move(action) });
    // Undo and redo tell once, when they are done.
    if (m_state == State::Idle)
        changed();
}

void UndoManager::changed() const
{
    if (onChange)
        onChange();
}

void UndoManager::beginUndoGrouping()
{
    // Only the outermost begin pushes a group: begin, begin, register A, end, end gives the single
    // step {A}.
    if (m_level == 0)
        stackForRegistration().push_back({});
    ++m_level;
}

void UndoManager::endUndoGrouping()
{
    if (m_level == 0)
        return;
    // Ends at level 0 are ignored, and only the end that brings the level back to 0 closes the
    // group.
    if (--m_level > 0)
        return;
    m_eventGroupOpen = false;
    auto& stack = stackForRegistration();
    // A group that received nothing is dropped, so it never becomes an empty undo step.
    if (!stack.empty() && stack.back().entries.empty())
        stack.pop_back();
}

int UndoManager::groupingLevel() const { return m_level; }

void UndoManager::closeEventGroup()
{
    // With an explicit group nested inside the event's group (level 2), nothing closes here.
    if (m_eventGroupOpen && m_level == 1)
        endUndoGrouping();
}

bool UndoManager::canUndo() const
{
    // Empty groups can stay on the stack, for example the open one kept by
    // removeAllActions(target), so they are looked past.
    return std::any_of(m_undoStack.begin(), m_undoStack.end(), [](const Group& g) { return !g.entries.empty(); });
}

bool UndoManager::canRedo() const { return !m_redoStack.empty(); }

void UndoManager::perform(std::vector<Group>& from, State state)
{
    // Closing first makes the current event's changes a step that this undo can reach.
    closeEventGroup();
    if (m_level > 0 || m_state != State::Idle)
        return; // inside an explicit group or another undo: the platform refuses too
    while (!from.empty() && from.back().entries.empty())
        from.pop_back();
    if (from.empty())
        return;
    // The group is taken off before its actions run, so what they register goes into a new group
    // and not into the one being iterated.
    Group group = std::move(from.back());
    from.pop_back();
    // m_state is set before beginUndoGrouping, so the new group is pushed on the opposite stack.
    m_state = state;
    beginUndoGrouping();
    // Last registered, first undone: a sequence of changes unwinds in reverse.
    for (auto it = group.entries.rbegin(); it != group.entries.rend(); ++it)
        it->action();
    // The step the actions built takes the undone step's name, so redo shows what undo showed.
    auto& stack = stackForRegistration();
    if (!stack.empty())
        stack.back().name = group.name;
    endUndoGrouping();
    // The state is reset only after endUndoGrouping, which must look at the same stack.
    m_state = State::Idle;
    changed();
}

void UndoManager::undo() { perform(m_undoStack, State::Undoing); }
void UndoManager::redo() { perform(m_redoStack, State::Redoing); }

void UndoManager::setActionName(std::string name)
{
    auto& stack = stackForRegistration();
    if (!stack.empty())
        stack.back().name = std::move(name);
}

std::string UndoManager::undoActionName() const { return m_undoStack.empty() ? std::string() : m_undoStack.back().name; }
std::string UndoManager::redoActionName() const { return m_redoStack.empty() ? std::string() : m_redoStack.back().name; }

void UndoManager::removeAllActions()
{
    m_undoStack.clear();
    m_redoStack.clear();
    // The level is reset too, and a posted event close then finds no open event group.
    m_level = 0;
    m_eventGroupOpen = false;
    changed();
}

void UndoManager::removeAllActions(const void* target)
{
    for (auto* stack : { &m_undoStack, &m_redoStack }) {
        for (auto& group : *stack)
            std::erase_if(group.entries, [&](const Entry& e) { return e.target == target; });
        // The group still being filled stays, even if emptied.
        size_t keep = (stack == &stackForRegistration() && m_level > 0) ? 1 : 0;
        auto end = stack->end() - long(std::min(keep, stack->size()));
        stack->erase(std::remove_if(stack->begin(), end, [](const Group& g) { return g.entries.empty(); }), end);
    }
}

}
