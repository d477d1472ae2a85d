#pragma once

namespace montrelle {

// What the page canvas needs of the document it belongs to. The document
// lives in a higher layer and implements this.
class CanvasDocument {
public:
    // The platform's kind for a change done.
    static constexpr int ChangeDone = 0;

    virtual ~CanvasDocument() = default;

    // Marks the document changed.
    virtual void updateChangeCount(int change) = 0;
};

}
