#pragma once

#include <string>
#include <utility>

#include "canvas/CanvasEditor.h"

namespace montrelle {

// One command as one undo step of the page: the page is taken when the
// guard is made and, if it changed, registered as a step under `name` when
// the guard goes. Guards nest; without an editor nothing is recorded.
class UndoableEdit {
public:
    UndoableEdit(CanvasEditor* editor, std::string name)
        : m_editor(editor)
        , m_name(std::move(name))
    {
        if (m_editor)
            m_editor->beginUndoableEdit();
    }
    ~UndoableEdit()
    {
        if (m_editor)
            m_editor->endUndoableEdit(m_name);
    }
    UndoableEdit(const UndoableEdit&) = delete;
    UndoableEdit& operator=(const UndoableEdit&) = delete;

private:
    CanvasEditor* m_editor;
    std::string m_name;
};

}
