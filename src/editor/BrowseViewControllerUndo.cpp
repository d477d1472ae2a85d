// The page's history: each command or gesture that changes the page is one step that undo and redo put back whole.

#include "editor/BrowseViewController.h"

#include "canvas/AssetCollectionView.h"
#include "editing/SuperAssetCollectionView.h"
#include "editor/EditorDocument.h"
#include "platform/core/UndoManager.h"

namespace montrelle {

PageState BrowseViewController::pageState() const
{
    if (AssetCollectionView* canvas = acv())
        return canvas->pageState();
    // A canvas known only by its editing calls has no state to give but
    // its pixel size, which still makes a new size a step of its own.
    PageState state;
    state.page.pixelSize = getPagesize();
    return state;
}

void BrowseViewController::restorePageState(const PageState& state)
{
    AssetCollectionView* canvas = acv();
    if (!canvas)
        return;
    // An edit left open (a press whose release never came) must not take
    // the page put back as its own change.
    m_editDepth = 0;
    m_editBefore.reset();
    m_editName.clear();
    m_typingOpen = false;
    // The page's fit is the window's as it is now: a step taken before the
    // window was resized or maximised would otherwise put the page back at
    // the old window's place and scale.
    Rect fitted = pageFrameInContainer(state.page.pixelSize);
    if (m_subView && fitted.size.width > 0 && fitted.size.height > 0)
        canvas->setFrame(fitted);
    canvas->restorePageState(state);
    Controls controls = controlsForLayout(state.page.layout);
    // The fields show the grid of the page put back, as for a page made or
    // opened: left as they were, an undone Apply's rows stayed in them, and
    // the next Apply or switch to Grid made that grid again.
    controls.rowTextField = state.page.nRow;
    controls.colTextField = state.page.nCol;
    m_controls = controls;
    loadPageSizeControls();
    hideTextView();
    updataTrackingArea();
    showPageInfo();
}

void BrowseViewController::beginUndoableEdit()
{
    // Another command ends the typing before it: each is a step of its own.
    if (m_typingOpen && !m_inTyping)
        endTyping();
    if (m_editDepth++ > 0)
        return;
    if (m_undoManager && acv() && !m_undoManager->isUndoing() && !m_undoManager->isRedoing())
        m_editBefore = pageState();
}

void BrowseViewController::endUndoableEdit(const std::string& name)
{
    if (m_editDepth == 0)
        return;
    // An unnamed edit (a slider's drag) takes the name of the first
    // command inside it.
    if (m_editName.empty())
        m_editName = name;
    if (--m_editDepth > 0)
        return;
    std::string stepName = name.empty() ? std::move(m_editName) : name;
    m_editName.clear();
    if (!m_editBefore)
        return;
    auto before = std::make_shared<const PageState>(std::move(*m_editBefore));
    m_editBefore.reset();
    auto after = std::make_shared<const PageState>(pageState());
    if (before->sameContent(*after))
        return;
    registerUndoStep(before, after, stepName, m_untouchedStep);
    // A step of its own, apart from whatever the same event does next.
    m_undoManager->closeEventGroup();
    updateChangeCount(EditorDocument::ChangeDone);
}

void BrowseViewController::undoOrRedo(bool undo)
{
    endTyping();
    if (m_undoManager) {
        if (undo && m_undoManager->canUndo())
            m_undoManager->undo();
        else if (!undo && m_undoManager->canRedo())
            m_undoManager->redo();
    }
    if (AssetCollectionView* canvas = acv()) {
        m_controls.rowTextField = canvas->nRow();
        m_controls.colTextField = canvas->nCol();
    }
    loadPageSizeControls();
    controlsChanged();
}

void BrowseViewController::typeText()
{
    if (!m_typingOpen) {
        // Open before the key's change, so that the step starts from the
        // page as it was before the first key.
        m_inTyping = true;
        beginUndoableEdit();
        m_inTyping = false;
        m_typingOpen = true;
    }
    m_inTyping = true;
    textChange();
    m_inTyping = false;
}

void BrowseViewController::endTyping()
{
    if (!m_typingOpen)
        return;
    m_typingOpen = false;
    endUndoableEdit("Typing");
}

void BrowseViewController::registerUndoStep(std::shared_ptr<const PageState> to, std::shared_ptr<const PageState> from, const std::string& name,
    bool untouched)
{
    auto alive = m_alive.watch();
    m_undoManager->registerUndo(this, [alive, to, from, name, untouched] {
        auto bvc = alive.get();
        if (!bvc)
            return;
        BrowseViewController& self = *bvc;
        UndoManager* undo = self.m_undoManager;
        bool undoing = undo && undo->isUndoing();
        self.restorePageState(*to);
        if (undo)
            self.registerUndoStep(from, to, name, untouched);
        // Once the document has a file, the page it holds is no new page:
        // the step changes it as any other.
        if (untouched && !(self.m_document && self.m_document->hasFile())) {
            self.m_untouched = *to;
            return;
        }
        if (self.m_document)
            self.m_document->updateChangeCount(undoing ? EditorDocument::ChangeUndone : EditorDocument::ChangeRedone);
    });
    m_undoManager->setActionName(name);
}

}
