// The editor's page commands: layout, rows and columns, shuffle, page size and zoom, appearance and the selected items.

#include "editor/BrowseViewController.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/PageLimits.h"
#include "canvas/PageSizePresets.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "canvas/UndoableEdit.h"
#include "editing/SuperAssetCollectionView.h"
#include "editor/EditorDocument.h"
#include "editor/PageDefaults.h"
#include "layout/LayoutValue.h"
#include "models/AssetCollection.h"
#include "platform/core/Paths.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/View.h"

namespace montrelle {

int BrowseViewController::layout() const
{
    return acv() ? acv()->layoutValue() : pagedefaults::layout();
}

bool BrowseViewController::hasPage() const
{
    return acv() && !acv()->isHidden();
}

bool BrowseViewController::hasSelection() const
{
    AssetCollectionView* canvas = acv();
    return canvas && canvas->firstSelectedIndex() >= 0;
}

bool BrowseViewController::canAddOrRemoveCells() const
{
    return hasPage() && layout() != layoutvalue::kGrid;
}

bool BrowseViewController::canDelete() const
{
    if (!hasSelection())
        return false;
    if (layout() != layoutvalue::kGrid)
        return true;
    const auto& nodes = acv()->nodes();
    return std::any_of(nodes.begin(), nodes.end(), [](const auto& node) {
        return node->rootView()->getSelected() && node->rootView()->isText();
    });
}

bool BrowseViewController::canRestack() const
{
    return hasSelection() && !layoutvalue::tilesThePage(layout());
}

// Layout choice, rows and columns, shuffle and clearing.

void BrowseViewController::setRowColumnFields(int rows, int columns)
{
    m_controls.rowTextField = rows;
    m_controls.colTextField = columns;
}

void BrowseViewController::fitGridCells(int rows, int columns)
{
    AssetCollectionView& canvas = *acv();
    int cells = rows * columns;
    int photos = 0;
    for (const auto& node : canvas.nodes()) {
        if (!node->rootView()->isText())
            ++photos;
    }
    // New cells go after the items there are; the count is taken from the
    // items themselves, never from a total that an earlier layout left.
    for (int i = photos; i < cells; ++i)
        canvas.insertEmptyNodeToAssetAtIndex(canvas.nodes().size());
    int removedPhotos = 0;
    for (size_t i = canvas.nodes().size(); i-- > 0 && photos > cells;) {
        SlideCarrierView& item = *canvas.nodes()[i]->rootView();
        if (item.isText())
            continue;
        if (item.imageView() && item.imageView()->hasImage())
            ++removedPhotos;
        canvas.removeNodeAndTwinAtIndex(i);
        --photos;
    }
    // Photos taken off by a smaller grid are not left for the user to count.
    if (removedPhotos > 0)
        showStatus(std::to_string(removedPhotos) + (removedPhotos == 1 ? " photo was" : " photos were")
            + " taken off the page: a grid of " + std::to_string(rows) + " × " + std::to_string(columns) + " has "
            + std::to_string(cells) + " cells. Undo puts them back.");
    canvas.setChangeType(1);
    canvas.setNRow(rows);
    canvas.setNCol(columns);
    canvas.setNTotalView(cells);
}

bool BrowseViewController::gridWithinLimits(int rows, int columns)
{
    if (rows <= pagelimits::kMaxRowsOrColumns && columns <= pagelimits::kMaxRowsOrColumns && rows * columns <= pagelimits::kMaxCells)
        return true;
    showStatus("A grid has at most " + std::to_string(pagelimits::kMaxRowsOrColumns) + " rows and columns and "
        + std::to_string(pagelimits::kMaxCells) + " cells: " + std::to_string(rows) + " × " + std::to_string(columns)
        + " was not applied.");
    return false;
}

void BrowseViewController::chooseLayout(int popupIndex)
{
    UndoableEdit edit(this, "Layout");
    AssetCollectionView* canvas = acv();
    if (!canvas || popupIndex < 0 || popupIndex >= int(std::size(kLayoutOfPopupItem)))
        return;
    canvas->circularRects().clear();
    canvas->gridRects().clear();
    canvas->heartRects().clear();
    canvas->irrigularRects().clear();
    canvas->setChangeType(1);

    int chosen = kLayoutOfPopupItem[popupIndex];
    pagedefaults::setLayout(chosen);
    acv()->setLayoutValue(chosen);
    int rows = m_controls.rowTextField;
    int columns = m_controls.colTextField;
    Controls controls = controlsForLayout(chosen);
    controls.rowTextField = rows;
    controls.colTextField = columns;
    controls.pbPageSize = m_controls.pbPageSize;
    controls.ibpageWidth = m_controls.ibpageWidth;
    controls.ibpageHeight = m_controls.ibpageHeight;
    controls.horizontal = m_controls.horizontal;
    m_controls = controls;

    if (chosen == layoutvalue::kGrid) {
        // The grid the fields show, as the user sees it; fields left empty
        // keep the page's own grid.
        if (rows <= 0 || columns <= 0 || !gridWithinLimits(rows, columns)) {
            rows = canvas->nRow();
            columns = canvas->nCol();
            m_controls.rowTextField = rows;
            m_controls.colTextField = columns;
        }
        fitGridCells(std::max(rows, 0), std::max(columns, 0));
    } else if (canvas->nTotalView() < int(canvas->nodes().size()) && !m_templateChooseMode) {
        canvas->removeEmptyShape();
    }
    if (layoutvalue::tilesThePage(chosen) && chosen != layoutvalue::kGrid) {
        // A new division for the cells there are.
        canvas->rectArray().clear();
        canvas->cgpath().clear();
        canvas->cgbigrect().clear();
        canvas->divRects().clear();
    }

    canvas->layoutAfresh();
    if (chosen == layoutvalue::kClassic || chosen == layoutvalue::kFocus)
        canvas->chagePlace();
    canvas->LayoutShadowView();
    if (m_subView)
        m_subView->hideShapeView();
    showPageInfo();
    hideTextView();
    canvas->circularRects().clear();
    canvas->gridRects().clear();
    canvas->heartRects().clear();
    canvas->irrigularRects().clear();
    canvas->scatterRects().clear();
    canvas->getScatterRects();
    updateChangeCount(EditorDocument::ChangeDone);
}

void BrowseViewController::applyRowAndCol()
{
    UndoableEdit edit(this, "Rows and Columns");
    AssetCollectionView* canvas = acv();
    int rows = m_controls.rowTextField;
    int columns = m_controls.colTextField;
    if (!canvas || layout() != layoutvalue::kGrid || rows <= 0 || columns <= 0)
        return;
    if (!gridWithinLimits(rows, columns))
        return;
    fitGridCells(rows, columns);
    canvas->layoutSubviews();
    canvas->LayoutShadowView();
    if (m_subView)
        m_subView->hideShapeView();
    hideTextView();
    showPageInfo();
    updateChangeCount(EditorDocument::ChangeDone);
}

void BrowseViewController::changeShuffle()
{
    UndoableEdit edit(this, "Shuffle");
    AssetCollectionView* canvas = acv();
    if (!canvas)
        return;
    canvas->setChangeType(0);
    canvas->circularRects().clear();
    canvas->gridRects().clear();
    canvas->heartRects().clear();
    canvas->irrigularRects().clear();
    canvas->scatterRects().clear();
    canvas->layoutSubviews();
    if (canvas->layoutValue() == layoutvalue::kFocus)
        canvas->changeTheMidImage();
    canvas->LayoutShadowView();
    if (m_subView)
        m_subView->hideShapeView();
    hideTextView();
    updateChangeCount(EditorDocument::ChangeDone);
}

void BrowseViewController::clearall()
{
    UndoableEdit edit(this, "Clear All");
    if (!acv())
        return;
    acv()->reloadData();
    // The fill's cells went with the items.
    acv()->randomfillset().clear();
    hideTextView();
    showPageInfo();
    // Photos go into cells, and none is left to drop them on.
    showStatus("The page has no cells left: Add Cell or File › Change Style gives it cells to drop photos on.");
    updateChangeCount(EditorDocument::ChangeDone);
}

// Page size, orientation and zoom.

Rect BrowseViewController::fitPageToContainer(Size page, Size container)
{
    double W = page.width;
    double H = page.height;
    double AW = container.width;
    double AH = container.height;
    // Single precision, as the page has always been fitted.
    float r = static_cast<float>(H) / static_cast<float>(W);
    float sw = static_cast<float>(W) / static_cast<float>(AW);
    float sh = static_cast<float>(H) / static_cast<float>(AH);
    double width;
    double height;
    if (sw > sh) {
        width = AW - 10;
        height = r * width;
    } else {
        height = AH - 10;
        width = height / r;
    }
    return { { (AW - width) / 2, (AH - height) / 2 }, { width, height } };
}

Size BrowseViewController::getPagesize() const
{
    return acv() ? acv()->acvOriginSize() : Size {};
}

void BrowseViewController::setPagesize(Size size)
{
    if (acv())
        acv()->setAcvOriginSize(size);
}

void BrowseViewController::loadPageSizeControls()
{
    Size page = getPagesize();
    m_controls.ibpageWidth = static_cast<int>(page.width);
    m_controls.ibpageHeight = static_cast<int>(page.height);
    m_controls.horizontal = !(page.height > page.width);
    m_controls.pbPageSize = pageSizePresetIndex(page);
}

void BrowseViewController::showPageSize()
{
    loadPageSizeControls();
    if (AssetCollectionView* canvas = acv())
        canvas->appearance().isHorizontal = m_controls.horizontal;
    showPageInfo();
}

void BrowseViewController::refitPage(bool relayout)
{
    Size pixels = getPagesize();
    if (!m_subView || !(pixels.width > 0) || !(pixels.height > 0))
        return;
    View& page = *acv();
    KeptPlaces places = keepPlaces();
    // The fit a new page, a resized window, undo and redo give a page of
    // this size: grown to the window here, a small page chosen in a large
    // window was shown at another size than the same page put back.
    Rect fitted = pageFrameInContainer(pixels);
    Rect keptBounds = page.bounds();
    page.setFrame(fitted);
    if (!relayout && keptBounds.width() > 0 && keptBounds.height() > 0) {
        // A page of the same shape keeps its own coordinates, and so every
        // item, photo and cell where it is: only the scale it is shown at,
        // and the size it is rendered at, change.
        page.setBoundsSize(keptBounds.size);
    }
    if (relayout) {
        // A page of a new shape is laid out afresh, in coordinates of its
        // own, not the window's: those a new page of that size gets, so
        // that a shape and back gives the page its coordinates back, and
        // its text its size.
        page.setBoundsSize(fitPage(pixels, m_pageSpace).size);
        acv()->setChangeType(2);
        m_subView->hideShapeView();
        acv()->layoutAfresh();
        putBackPlaces(places);
    }
    acv()->LayoutShadowView();
    updataTrackingArea();
}

void BrowseViewController::choosePageSize(int index)
{
    UndoableEdit edit(this, "Page Size");
    if (!acv())
        return;
    std::optional<PageSizePreset> preset = pageSizePreset(index);
    Size page = getPagesize();
    float W = preset ? preset->width : static_cast<float>(page.width);
    float H = preset ? preset->height : static_cast<float>(page.height);
    // A size of the page's shape keeps every item where it is; only the
    // size the page is rendered at changes.
    if (sameShape(page, { double(W), double(H) })) {
        if (page == Size { double(W), double(H) }) {
            m_controls.pbPageSize = pageSizePresetIndex(page);
            controlsChanged();
        } else {
            updataPageSize({ double(W), double(H) });
            pagedefaults::setPageSizeIndex(index);
        }
        acv()->LayoutShadowView();
        return;
    }
    pagedefaults::setPageSizeIndex(index);
    setPagesize({ double(W), double(H) });
    showPageSize();
    refitPage(true);
    updateChangeCount(EditorDocument::ChangeDone);
}

void BrowseViewController::updataPageSize(Size size)
{
    UndoableEdit edit(this, "Page Size");
    if (!acv() || !(size.width >= 1) || !(size.height >= 1))
        return;
    bool changed = size != getPagesize();
    setPagesize(size);
    showPageSize();
    refitPage(false);
    // The page's size in pixels is saved with it: a new one is a change to
    // keep, though nothing on the page moves.
    if (changed)
        updateChangeCount(EditorDocument::ChangeDone);
}

void BrowseViewController::setPageSizeFields(int width, int height)
{
    m_controls.ibpageWidth = width;
    m_controls.ibpageHeight = height;
}

void BrowseViewController::applyCustomSize()
{
    UndoableEdit edit(this, "Page Size");
    if (!acv())
        return;
    int width = m_controls.ibpageWidth;
    int height = m_controls.ibpageHeight;
    if (width < 1 || height < 1 || width > pagelimits::kMaxSide || height > pagelimits::kMaxSide) {
        showStatus("A page side goes from 1 to " + std::to_string(pagelimits::kMaxSide) + " pixels: "
            + std::to_string(width) + " × " + std::to_string(height) + " was not applied.");
        showPageSize();
        return;
    }
    Size size { double(width), double(height) };
    Size page = getPagesize();
    if (size == page)
        return;
    if (sameShape(page, size)) {
        updataPageSize(size);
        return;
    }
    setPagesize(size);
    showPageSize();
    refitPage(true);
    updateChangeCount(EditorDocument::ChangeDone);
}

void BrowseViewController::matrixActionOrientation(int row)
{
    UndoableEdit edit(this, "Orientation");
    bool wantHorizontal = row == 0;
    Size page = getPagesize();
    bool isHorizontal = !(page.height > page.width);
    if (wantHorizontal == isHorizontal || page.width == page.height)
        return;
    setPageSizeFields(static_cast<int>(page.height), static_cast<int>(page.width));
    applyCustomSize();
}

void BrowseViewController::zoomPage(double factor)
{
    if (!acv())
        return;
    View& page = *acv();
    Size kept = page.bounds().size;
    Rect frame = page.frame();
    page.setFrame({ frame.origin, { frame.width() * factor, frame.height() * factor } });
    page.setBoundsSize(kept);
}

void BrowseViewController::zoomOutPage()
{
    zoomPage(0.5);
}

void BrowseViewController::zoomInPage()
{
    zoomPage(2);
}

// Commands on the selected items and the page's appearance.

// One undo step named `name` around a change of the page or its selected
// items; the document hears of it only when there is a page to change.
void BrowseViewController::changePage(const char* name, const std::function<void(AssetCollectionView&)>& change)
{
    UndoableEdit edit(this, name);
    if (AssetCollectionView* canvas = acv()) {
        change(*canvas);
        updateChangeCount(EditorDocument::ChangeDone);
    }
}

void BrowseViewController::goBack()
{
    changePage("Send to Back", [](AssetCollectionView& canvas) { canvas.goBack(); });
}

void BrowseViewController::goFront()
{
    changePage("Bring to Front", [](AssetCollectionView& canvas) { canvas.goFront(); });
}

void BrowseViewController::moveDown()
{
    changePage("Send Backward", [](AssetCollectionView& canvas) { canvas.moveDown(); });
}

void BrowseViewController::moveUp()
{
    changePage("Bring Forward", [](AssetCollectionView& canvas) { canvas.moveUp(); });
}

void BrowseViewController::bordColor(const Color& color)
{
    changePage("Border Color", [&](AssetCollectionView& canvas) { canvas.shadowColorview(color); });
}

void BrowseViewController::photoBorder(bool on)
{
    changePage("Border", [&](AssetCollectionView& canvas) { canvas.photoBorder(on); });
}

void BrowseViewController::photoShadow(bool on)
{
    changePage("Shadow", [&](AssetCollectionView& canvas) { canvas.photoShadowview(on); });
}

void BrowseViewController::shadowOffsetX(float offset)
{
    changePage("Shadow Offset", [&](AssetCollectionView& canvas) { canvas.shadowOffsetXview(offset); });
}

void BrowseViewController::shadowOffsetY(float offset)
{
    changePage("Shadow Offset", [&](AssetCollectionView& canvas) { canvas.shadowOffsetYview(offset); });
}

void BrowseViewController::shadowOpacity(float opacity)
{
    changePage("Shadow Opacity", [&](AssetCollectionView& canvas) { canvas.shadowOpacity(opacity); });
}

void BrowseViewController::shadowBlur(float blur)
{
    changePage("Shadow Blur", [&](AssetCollectionView& canvas) { canvas.shadowBlurview(blur); });
}

void BrowseViewController::transparent(bool on)
{
    changePage("Transparent Background", [&](AssetCollectionView& canvas) { canvas.transparent(on); });
}

void BrowseViewController::pagebackgroundcolor(const Color& color)
{
    changePage("Background Color", [&](AssetCollectionView& canvas) { canvas.pagebackgroundcolor(color); });
}

void BrowseViewController::pagegradient(bool on)
{
    changePage("Gradient", [&](AssetCollectionView& canvas) { canvas.pagegradient(on); });
}

void BrowseViewController::gradientColorb(const Color& color)
{
    changePage("Gradient Color", [&](AssetCollectionView& canvas) { canvas.gradientColorb(color); });
}

void BrowseViewController::gradientColore(const Color& color)
{
    changePage("Gradient Color", [&](AssetCollectionView& canvas) { canvas.gradientColore(color); });
}

void BrowseViewController::changegradientangle(float degrees)
{
    changePage("Gradient Angle", [&](AssetCollectionView& canvas) { canvas.changegradientangle(degrees); });
}

void BrowseViewController::gradientlinear(bool on)
{
    changePage("Gradient Style", [&](AssetCollectionView& canvas) { canvas.gradientlinear(on); });
}

void BrowseViewController::backgroundimage()
{
    changePage("Background Picture", [](AssetCollectionView& canvas) { canvas.backgroundimage(); });
}

void BrowseViewController::matrixActionBackground(int row)
{
    changePage("Background", [&](AssetCollectionView& canvas) { canvas.matrixselected(row); });
}

void BrowseViewController::backgroundPictureChosen(const std::string& path)
{
    AssetCollectionView* canvas = acv();
    if (!canvas || path.empty())
        return;
    // The browser reports a double-click after the selection it follows:
    // the page already shows that picture and nothing changes.
    const PageAppearance& appearance = canvas->appearance();
    if (appearance.isBackGroundImage && appearance.strBackgroundImage == path)
        return;
    canvas->openPanelDidEnd(Dialogs::OK, { path });
    updateChangeCount(EditorDocument::ChangeDone);
}

void BrowseViewController::bordWidth(float width)
{
    UndoableEdit edit(this, "Border Width");
    AssetCollectionView* canvas = acv();
    if (!canvas || layoutvalue::tilesThePage(layout()))
        return;
    canvas->bordWidth(width);
    updateChangeCount(EditorDocument::ChangeDone);
}

// The sizes and angles these set are saved with the page, so they mark it
// changed; opacity is not saved and marks nothing. A factor of 0 would
// leave nothing to see or grab and is ignored; an angle of 0 turns the item
// upright like any other angle.
void BrowseViewController::zoomImageSize(float factor)
{
    UndoableEdit edit(this, "Scale Photo");
    AssetCollectionView* canvas = acv();
    if (!canvas || factor == 0)
        return;
    canvas->chageImageSize(factor);
    if (m_subView)
        m_subView->followSelection();
    updateChangeCount(EditorDocument::ChangeDone);
}

void BrowseViewController::zoomShapeSize(float factor)
{
    UndoableEdit edit(this, "Resize");
    AssetCollectionView* canvas = acv();
    if (!canvas || factor == 0)
        return;
    canvas->chageShapeSize(factor);
    // Every selected item's decoration follows it, not the first's alone.
    canvas->LayoutShadowView();
    if (m_subView)
        m_subView->followSelection();
    updateChangeCount(EditorDocument::ChangeDone);
}

void BrowseViewController::zoomShapeRatation(float degrees)
{
    UndoableEdit edit(this, "Rotate");
    AssetCollectionView* canvas = acv();
    if (!canvas)
        return;
    canvas->chageShapeRotation(degrees);
    canvas->LayoutSelectShadowViewSelect();
    if (m_subView)
        m_subView->followSelection();
    updateChangeCount(EditorDocument::ChangeDone);
}

void BrowseViewController::zoomImageRatation(float degrees)
{
    UndoableEdit edit(this, "Rotate Photo");
    AssetCollectionView* canvas = acv();
    if (!canvas)
        return;
    canvas->chageImageRotation(degrees);
    if (m_subView)
        m_subView->followSelection();
    updateChangeCount(EditorDocument::ChangeDone);
}

void BrowseViewController::zoomShapeAlpha(float alpha)
{
    UndoableEdit edit(this, "Opacity");
    if (AssetCollectionView* canvas = acv(); canvas && alpha != 0)
        canvas->chageShapeAlpha(alpha);
}

void BrowseViewController::zoomImageAlpha(float alpha)
{
    UndoableEdit edit(this, "Photo Opacity");
    if (AssetCollectionView* canvas = acv(); canvas && alpha != 0)
        canvas->chageImageAlpha(alpha);
}

void BrowseViewController::changePlace(int spacing)
{
    UndoableEdit edit(this, "Spacing");
    AssetCollectionView* canvas = acv();
    if (!canvas)
        return;
    KeptPlaces places = keepPlaces();
    canvas->appearance().nPlace = spacing;
    switch (layout()) {
    case layoutvalue::kGrid:
        canvas->clearGridRects();
        canvas->layoutSubviews();
        break;
    case layoutvalue::kClassic:
    case layoutvalue::kFocus:
        canvas->chagePlace();
        break;
    default:
        return;
    }
    putBackPlaces(places);
    canvas->setChangeType(2);
    canvas->LayoutShadowView();
    canvas->display();
    updateChangeCount(EditorDocument::ChangeDone);
}

void BrowseViewController::upDateLayout(float top, float right, float left, float bottom)
{
    UndoableEdit edit(this, "Margins");
    AssetCollectionView* canvas = acv();
    if (!canvas)
        return;
    // A field that loses the focus ends its editing again with the value
    // already applied: laying the page out afresh for it would deal the
    // photos anew and make a second step.
    if (canvas->appearance().padrect == Rect { top, right, left, bottom })
        return;
    KeptPlaces places = keepPlaces();
    canvas->setChangeType(2);
    canvas->upDateLayout({ top, right, left, bottom });
    putBackPlaces(places);
    canvas->LayoutShadowView();
    if (m_subView)
        m_subView->hideShapeView();
    updateChangeCount(EditorDocument::ChangeDone);
}

void BrowseViewController::selectAllShapes()
{
    if (AssetCollectionView* canvas = acv())
        canvas->selectAllShapes(true);
    if (m_subView)
        m_subView->hideShapeView();
    hideTextView();
}

void BrowseViewController::selectNonePhotos()
{
    if (AssetCollectionView* canvas = acv())
        canvas->selectAllShapes(false);
    if (m_subView)
        m_subView->hideShapeView();
    hideTextView();
}

void BrowseViewController::deleteImage()
{
    UndoableEdit edit(this, "Clear Photo");
    AssetCollectionView* canvas = acv();
    if (!canvas)
        return;
    auto& nodes = canvas->nodes();
    for (size_t i = 0; i < nodes.size(); ++i) {
        SlideCarrierView& item = *nodes[i]->rootView();
        if (!item.getSelected())
            continue;
        item.imageView()->setImage({});
        // The cleared cell must not name its photo any more, or the saved
        // page would bring the photo back.
        item.imageView()->setImagepath("");
        canvas->randomfillset().erase(int(i));
    }
    canvas->LayoutShadowView();
    hideTextView();
    updateChangeCount(EditorDocument::ChangeDone);
}

void BrowseViewController::addViewNode()
{
    UndoableEdit edit(this, "Add Cell");
    AssetCollectionView* canvas = acv();
    if (!canvas || layout() == layoutvalue::kGrid)
        return;
    canvas->insertEmptyNodeToAssetAtIndex(0);
    canvas->setNTotalView(canvas->nTotalView() + 1);
    canvas->LayoutShadowView();
    showPageInfo();
    hideTextView();
    updateChangeCount(EditorDocument::ChangeDone);
}

void BrowseViewController::removeViewNode()
{
    UndoableEdit edit(this, "Delete");
    AssetCollectionView* canvas = acv();
    if (!canvas)
        return;
    if (layout() == layoutvalue::kGrid) {
        // A text item lies over the grid and holds no cell of it.
        bool removed = false;
        for (size_t i = canvas->nodes().size(); i-- > 0;) {
            SlideCarrierView& item = *canvas->nodes()[i]->rootView();
            if (!item.getSelected() || !item.isText())
                continue;
            canvas->removeNodeAndTwinAtIndex(i);
            canvas->setNTotalView(std::max(0, canvas->nTotalView() - 1));
            removed = true;
        }
        if (!removed)
            return;
        canvas->LayoutShadowView();
    } else if (!canvas->nodes().empty()) {
        canvas->deleteShape();
        canvas->LayoutShadowView();
    } else {
        m_templateChooseMode = true;
    }
    if (m_subView)
        m_subView->hideShapeView();
    showPageInfo();
    hideTextView();
    updateChangeCount(EditorDocument::ChangeDone);
}

void BrowseViewController::turnSelected(double delta, bool upright)
{
    AssetCollectionView* canvas = acv();
    if (!canvas)
        return;
    int i = canvas->firstSelectedIndex();
    if (i >= 0) {
        SlideCarrierView& item = *canvas->nodes()[size_t(i)]->rootView();
        SlideImageView& photo = *item.imageView();
        // Cell pages turn a photo inside its cell; free pages turn the whole
        // item, or the photo while it is being edited inside its item.
        bool turnsPhoto = layoutvalue::tilesThePage(layout()) ? !item.isText() : item.isDoubleClick() && !item.isText();
        // Angles keep their fractions: 12.7 turned by 90 is 102.7.
        if (turnsPhoto)
            photo.setNewFrameCenterRotation(upright ? 0 : photo.frameRotation() + delta);
        else
            item.setFrameCenterRotation(upright ? 0 : item.frameRotation() + delta);
        canvas->LayoutSelectShadowViewSelect();
        if (m_subView)
            m_subView->followSelection();
    }
    updateChangeCount(EditorDocument::ChangeDone);
}

void BrowseViewController::roundAdd90()
{
    UndoableEdit edit(this, "Turn Left");
    turnSelected(90, false);
}

void BrowseViewController::roundReduce90()
{
    UndoableEdit edit(this, "Turn Right");
    turnSelected(-90, false);
}

void BrowseViewController::roundhorizontal()
{
    UndoableEdit edit(this, "Upright");
    turnSelected(0, true);
}

void BrowseViewController::zoomImgsBox(float factor)
{
    UndoableEdit edit(this, "Resize All");
    AssetCollectionView* canvas = acv();
    if (!canvas || !(factor > 0))
        return;
    auto& nodes = canvas->nodes();
    const auto& boxes = canvas->scatterRects();
    for (size_t i = 0; i < nodes.size() && i < boxes.size(); ++i) {
        Rect r = rectFromString(boxes[i]);
        double x = r.x() + (factor * r.width() - r.width()) / -2;
        double y = r.y() + (factor * r.height() - r.height()) / -2;
        double w = r.width();
        double h = r.height();
        // The long side scales by the factor and the short one keeps the
        // box's proportions against the whole points of the old long side;
        // a box under one point keeps the plain factor.
        if (w > h) {
            double newH = h * factor;
            double whole = std::trunc(h);
            w = whole >= 1 ? w * newH / whole : w * factor;
            h = newH;
        } else {
            double newW = w * factor;
            double whole = std::trunc(w);
            h = whole >= 1 ? h * newW / whole : h * factor;
            w = newW;
        }
        SlideCarrierView& item = *nodes[i]->rootView();
        item.setFrame({ x, y, w, h });
        if (item.imageView()->hasImage())
            item.imageView()->setFrame({ 0, 0, w, h });
    }
    canvas->LayoutShadowView();
    hideTextView();
    if (m_subView)
        m_subView->hideShapeView();
    updateChangeCount(EditorDocument::ChangeDone);
}

void BrowseViewController::rHorizontalImgsBox()
{
    UndoableEdit edit(this, "Straighten All");
    AssetCollectionView* canvas = acv();
    if (!canvas)
        return;
    for (const auto& node : canvas->nodes())
        node->rootView()->setFrameCenterRotation(0);
    canvas->LayoutShadowView();
    hideTextView();
    if (m_subView)
        m_subView->hideShapeView();
    updateChangeCount(EditorDocument::ChangeDone);
}

// Panels.

void BrowseViewController::setPanels(SettingsPanel* frame, SettingsPanel* backGround, SettingsPanel* page, SettingsPanel* imagesBox)
{
    m_frameController = frame;
    m_backGroundController = backGround;
    m_pageController = page;
    m_imgBoxController = imagesBox;
}

void BrowseViewController::frameSetting()
{
    if (m_frameController)
        m_frameController->showPanel();
}

void BrowseViewController::backGroundSetting()
{
    if (m_backGroundController)
        m_backGroundController->showPanel();
}

void BrowseViewController::pageSetting()
{
    loadPageSizeControls();
    if (m_pageController)
        m_pageController->showPanel();
}

void BrowseViewController::setImageBox()
{
    if (m_imgBoxController)
        m_imgBoxController->showPanel();
}

// Folder browsing.

void BrowseViewController::openFolderToBrowse()
{
    OpenPanelOptions options;
    options.canChooseFiles = false;
    options.canChooseDirectories = true;
    options.allowsMultipleSelection = false;
    options.directory = Paths::pictures();
    Window* window = m_subView ? m_subView->window() : nullptr;
    auto alive = m_alive.watch();
    Dialogs::shared().beginOpenPanel(window, options, [alive](int returnCode, const std::vector<std::string>& paths) {
        auto bvc = alive.get();
        if (bvc && returnCode == Dialogs::OK && !paths.empty())
            bvc->browseChosenPath(paths.front());
    });
}

bool BrowseViewController::browseChosenPath(const std::string& path)
{
    std::error_code error;
    bool exists = std::filesystem::exists(path, error);
    if (!exists || !std::filesystem::is_directory(path, error)) {
        Dialogs::Alert alert;
        alert.messageText = "Can't browse path";
        alert.informativeText = (exists ? "Path exists but isn't a directory (" : "Path doesn't exist (") + path + ")";
        alert.buttons = { "OK" };
        Dialogs::shared().runAlert(alert);
        return false;
    }
    AssetCollectionView* canvas = acv();
    if (canvas && !canvas->nodes().empty()) {
        Dialogs::Alert ask;
        ask.messageText = "Browse the folder and clear the page?";
        ask.informativeText = "The items on the page are removed and the folder's photos are loaded in their place.";
        ask.buttons = { "Clear Page", "Cancel" };
        if (Dialogs::shared().runAlert(ask) != 0)
            return false;
    }
    browseFolder(path);
    return true;
}

void BrowseViewController::browseFolder(const std::string& path)
{
    UndoableEdit edit(this, "Browse Folder");
    AssetCollectionView* canvas = acv();
    if (path.empty() || !canvas)
        return;
    m_assetCollection = std::make_shared<AssetCollection>(path);
    canvas->setAssetCollection(m_assetCollection);
    canvas->randomfillset().clear();
    // The frames kept for "Free Style" were those of the items just
    // cleared: the folder's photos are fitted afresh to theirs.
    canvas->scatterRects().clear();
    m_assetCollection->startRefresh();
    showPageInfo();
    updateChangeCount(EditorDocument::ChangeDone);
}

void BrowseViewController::refresh()
{
    if (m_assetCollection)
        m_assetCollection->startRefresh();
}

}
