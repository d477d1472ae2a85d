#pragma once

namespace montrelle {

// The document as the editor controller sees it: the application's document
// class lives above the editor and implements this.
class EditorDocument {
public:
    // The platform's change kinds: 0 a change was made, 2 the document is
    // clean again.
    enum ChangeType { ChangeDone = 0,
        ChangeCleared = 2 };

    virtual ~EditorDocument() = default;
    virtual void updateChangeCount(ChangeType change) = 0;
};

}
