#pragma once

namespace montrelle {

// The document as the editor controller sees it: the application's document
// class lives above the editor and implements this.
class EditorDocument {
public:
    // The platform's change kinds: 0 a change was made, 1 one was undone,
    // 2 the document is clean again (saved or reverted), 5 one was redone.
    // Undoing back to the state last saved leaves the document clean.
    enum ChangeType { ChangeDone = 0,
        ChangeUndone = 1,
        ChangeCleared = 2,
        ChangeRedone = 5 };

    virtual ~EditorDocument() = default;
    virtual void updateChangeCount(ChangeType change) = 0;
    // The document was read from or saved to a file: its page is no new
    // one, whatever was done to it.
    virtual bool hasFile() const { return false; }
};

}
