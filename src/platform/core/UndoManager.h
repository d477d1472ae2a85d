#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/AliveToken.h"

namespace montrelle {

// Undo and redo stacks of groups of actions, as a window's undo manager
// keeps them. An undoable setter registers the call that restores the old
// value before it changes anything; while undoing, those registrations make
// the redo step, and while redoing, the undo step again.
//
// By default a registration outside any explicit group opens a group that
// closes at the end of the current event (when the main-thread queue runs
// next), so everything one user action registers is undone at once.
// Main thread only.
class UndoManager {
public:
    using Action = std::function<void()>;

    UndoManager();
    ~UndoManager();
    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;

    // Told after every change of what undo or redo would do: a new step,
    // an undo or redo done, the stacks emptied. The Edit menu follows it.
    std::function<void()> onChange;

    // target identifies who the action changes, for removeAllActions(target).
    void registerUndo(const void* target, Action action);

    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const;
    bool groupsByEvent() const { return m_groupsByEvent; }
    void setGroupsByEvent(bool value) { m_groupsByEvent = value; }
    // Closes the group opened by the event; what the end of an event does.
    void closeEventGroup();

    bool canUndo() const;
    bool canRedo() const;
    // Undoes the last group (closing the event's group first); does nothing
    // with nothing to undo.
    void undo();
    void redo();
    bool isUndoing() const { return m_state == State::Undoing; }
    bool isRedoing() const { return m_state == State::Redoing; }

    // The name the Edit menu shows for the next undo or redo.
    void setActionName(std::string name);
    std::string undoActionName() const;
    std::string redoActionName() const;

    void removeAllActions();
    // Forgets every action registered for target, in both stacks; groups
    // left empty go too. For a target about to be destroyed.
    void removeAllActions(const void* target);

private:
    struct Entry {
        const void* target;
        Action action;
    };
    struct Group {
        std::vector<Entry> entries;
        std::string name;
    };
    enum class State { Idle,
        Undoing,
        Redoing };

    std::vector<Group>& stackForRegistration();
    void changed() const;
    void perform(std::vector<Group>& from, State state);

    std::vector<Group> m_undoStack;
    std::vector<Group> m_redoStack;
    // Registrations go into the top group of their stack while it is open.
    int m_level = 0;
    bool m_eventGroupOpen = false;
    bool m_groupsByEvent = true;
    State m_state = State::Idle;
    // Cleared when the manager dies, so a queued end-of-event close finds
    // nothing to close.
    AliveToken<UndoManager> m_self;
};

}
