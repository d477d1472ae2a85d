#include "editor/BrowseViewController.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/PageAppearance.h"
#include "canvas/PageSizePresets.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "canvas/UndoableEdit.h"
#include "editing/SuperAssetCollectionView.h"
#include "editor/EditorDocument.h"
#include "editor/PageDefaults.h"
#include "layout/LayoutValue.h"
#include "platform/core/Assert.h"
#include "platform/core/Log.h"
#include "platform/core/MainThread.h"
#include "platform/graphics/CombiningMarks.h"
#include "platform/gui/TextLayer.h"
#include "platform/gui/TrackingArea.h"
#include "platform/gui/View.h"

namespace montrelle {

struct BrowseViewController::Restoring {
    std::vector<PageState::Item> items;
    // The page's longer side, which the records' frames are held within.
    double side = 0;
    size_t decorated = 0;
    size_t restored = 0;
    int photoSlots = 0;
    int cutTexts = 0;
    // Built in more than one slice.
    bool sliced = false;
    std::function<void()> opened;
};

BrowseViewController::BrowseViewController() = default;

void BrowseViewController::setOutlets(AssetCollectionView* canvas, SuperAssetCollectionView* container)
{
    m_assetCollectionView = canvas;
    m_subView = container;
}

void BrowseViewController::awakeFromNib()
{
    MONTRELLE_ASSERT(acv() && m_subView, "the editor needs its canvas and container");
    AssetCollectionView& canvas = *acv();
    canvas.setsacv(m_subView);
    m_subView->setbvc(this);
    m_subView->setacv(&canvas);
    m_subView->addSubview(canvas.shared_from_this());

    View& canvasView = canvas;
    Rect frame = canvasView.frame();
    Size area = m_subView->frame().size;
    frame.origin.x += (area.width - frame.size.width) / 2;
    frame.origin.y += (area.height - frame.size.height) / 2;
    canvasView.setFrame(frame);
    updataTrackingArea();

    setPagesize(frame.size);
    // The window is laid out at its first size before it wakes.
    m_firstSpace = area;
    m_pageSpace = area;
    m_acvOriginRatio = static_cast<float>(frame.size.height / frame.size.width);
    canvasView.setHidden(true);
    m_subView->hideShapeView();
}

void BrowseViewController::setdoc(EditorDocument* document)
{
    m_document = document;
    if (acv())
        acv()->setbvc(this);
}

int BrowseViewController::getnrow() const
{
    return acv() ? acv()->nRow() : 0;
}

int BrowseViewController::getncol() const
{
    return acv() ? acv()->nCol() : 0;
}

void BrowseViewController::updataTrackingArea()
{
    if (!acv() || !m_subView)
        return;
    View& canvas = *acv();
    while (!canvas.trackingAreas().empty())
        canvas.removeTrackingArea(canvas.trackingAreas().back().get());
    // The editing pane's bounds, with the platform's options 35: entered and
    // exited, moved, active in the key window. The area is the canvas's, in
    // its coordinates, which the page's fit moves and scales: taken as they
    // stand, the pane's bounds covered another part of the window, and the
    // pointer left the page without the canvas hearing of it.
    constexpr uint32_t options = TrackingArea::MouseEnteredAndExited | TrackingArea::MouseMoved | TrackingArea::ActiveInKeyWindow;
    Rect pane = canvas.convertRect(m_subView->bounds(), m_subView);
    canvas.addTrackingArea(std::make_shared<TrackingArea>(pane, options, canvas.weak_from_this()));
    canvas.updateTrackingAreas();
}

Rect BrowseViewController::fitPage(Size page, Size container)
{
    double W = page.width;
    double H = page.height;
    double AW = container.width;
    double AH = container.height;
    if (AW > W && AH > H)
        return { { (AW - W) / 2, (AH - H) / 2 }, { W, H } };
    return fitPageToContainer(page, container);
}

Rect BrowseViewController::pageFrameInContainer(Size pixels) const
{
    Size fitSize { pixels.width == 0 ? 800.0 : pixels.width, pixels.height == 0 ? 600.0 : pixels.height };
    return fitPage(fitSize, m_subView ? m_subView->frame().size : Size {});
}

void BrowseViewController::applyResizePage(Size)
{
    if (!acv() || !m_subView || acv()->isHidden())
        return;
    // Whatever the change, the page is fitted to the container as it is
    // now: a maximised or restored window changes size in one step, and a
    // window smaller than the page shows it whole, scaled down.
    View& page = *acv();
    Rect fitted = pageFrameInContainer(getPagesize());
    // A container too small to hold anything (a window being laid out)
    // leaves the page as it is.
    if (fitted == page.frame() || !(fitted.size.width > 0) || !(fitted.size.height > 0))
        return;
    // The bounds stay: the page's items, cells and dividers scale with the
    // frame instead of being laid out afresh.
    Size kept = page.bounds().size;
    if (!(kept.width > 0) || !(kept.height > 0))
        kept = fitted.size;
    page.setFrame(fitted);
    page.setBoundsSize(kept);
    m_subView->hideShapeView();
    acv()->LayoutShadowView();
    updataTrackingArea();
}

void BrowseViewController::windowDidBecomeKey()
{
    refresh();
}

void BrowseViewController::beginSlideShow()
{
    if (swithToSlideView)
        swithToSlideView();
}

BrowseViewController::Controls BrowseViewController::controlsForLayout(int layout)
{
    Controls c;
    // Popup order: "Classic", "Grid", "Focus", "Free Style", "Circular", "Heart".
    static constexpr int popupIndex[] = { 4, 1, 5, 0, 3, 2 };
    c.popLayoutIndex = layout >= layoutvalue::kCircular && layout <= layoutvalue::kFocus ? popupIndex[layout] : -1;
    bool cellLayout = layoutvalue::tilesThePage(layout);
    c.stackingEnabled = !cellLayout;
    c.turningEnabled = true;
    c.rowColumnShown = layout == layoutvalue::kGrid;
    c.addRemoveShown = layout != layoutvalue::kGrid;
    c.ibrImgsBox = layout == layoutvalue::kCircular || layout == layoutvalue::kHeart || layout == layoutvalue::kFreeStyle;
    c.ibsImgsBox = layout == layoutvalue::kFreeStyle;
    c.sliderSpace = cellLayout;
    c.sliderBorder = !cellLayout;
    return c;
}

void BrowseViewController::preparePage(const PageModel& model, int layoutOfPage, Size space)
{
    // A saved page still being built gives way to the new one, whose
    // preparing removes its items: the opening is over.
    AssetCollectionView& canvas = *acv();
    if (auto dropped = std::move(m_restoring)) {
        canvas.setTemplateChooseMode(false);
        if (dropped->opened)
            dropped->opened();
    }
    canvas.reloadData();
    canvas.randomfillset().clear();
    if (makeKeyAndOrderFront)
        makeKeyAndOrderFront();
    canvas.setNnewdocument(0);

    // From here on the page keeps its own layout, whatever other windows
    // choose.
    canvas.setLayoutValue(layoutOfPage);
    int layout = canvas.layoutValue();
    Controls controls = controlsForLayout(layout);

    m_data = model;
    m_templateChooseMode = true;

    setPagesize(Size { static_cast<double>(model.width), static_cast<double>(model.height) });
    Size fitSize { model.width == 0 ? 800.0 : model.width, model.height == 0 ? 600.0 : model.height };
    m_pageSpace = space;
    canvas.setFrame(pageFrameInContainer(fitSize));
    canvas.setBoundsSize(fitPage(fitSize, space).size);
    updataTrackingArea();

    canvas.setNRow(model.row);
    canvas.setNCol(model.col);
    controls.rowTextField = canvas.nRow();
    controls.colTextField = canvas.nCol();
    canvas.setNTotalView(layout == layoutvalue::kGrid ? model.row * model.col : model.total);
    controls.pbPageSize = pageSizePresetIndex(getPagesize());
    controls.ibpageWidth = model.width;
    controls.ibpageHeight = model.height;
    controls.horizontal = !(model.height > model.width);
    m_controls = controls;
    m_acvOriginRatio = static_cast<float>(fitSize.height / fitSize.width);
}

void BrowseViewController::showPageInfo()
{
    AssetCollectionView* canvas = acv();
    if (!canvas)
        return;
    // A scan may have grown the grid: the fields show the page's own.
    if (canvas->layoutValue() == layoutvalue::kGrid) {
        m_controls.rowTextField = canvas->nRow();
        m_controls.colTextField = canvas->nCol();
    }
    // The photo cells the page has, counted from its items: the totals the
    // commands keep take text items in on some roads and not on others,
    // and the line came out one short or one over. A saved page still
    // being built counts the cells still to come.
    auto cell = [](bool isText) { return isText ? 0 : 1; };
    int cells = 0;
    for (const auto& node : canvas->nodes())
        cells += cell(node->rootView()->isText());
    if (m_restoring) {
        for (size_t i = m_restoring->restored; i < m_restoring->items.size(); ++i)
            cells += cell(m_restoring->items[i].isText);
    }
    Size page = getPagesize();
    char text[96];
    std::snprintf(text, sizeof text, "%d Images / %d × %d pixels", cells, static_cast<int>(page.width), static_cast<int>(page.height));
    m_pageinfo = text;
    controlsChanged();
}

void BrowseViewController::controlsChanged()
{
    if (onControlsChanged)
        onControlsChanged();
}

void BrowseViewController::applyModelItem(const PageModel& model)
{
    // A new page takes the layout last chosen.
    preparePage(model, pagedefaults::layout(), m_firstSpace);
    fillAndRandom();
    acv()->LayoutShadowView();
    acv()->setHidden(false);
    showPageInfo();
    acv()->getScatterRects();
    updateChangeCount(EditorDocument::ChangeCleared);
    m_untouched = pageState();
}

bool BrowseViewController::isUntouched() const
{
    return m_untouched && !(m_document && m_document->hasFile()) && pageState().sameContent(*m_untouched);
}

void BrowseViewController::changeStyle(const PageModel& model)
{
    if (!hasPage()) {
        applyModelItem(model);
        return;
    }
    // Every page shown is restyled as one step, whatever it holds: a page
    // without photos or text can still hold the user's edits (its
    // background, its size), and made anew it lost them with no step to
    // undo, the document marked clean. Only a new page nothing was done to
    // gives another such page, which counts as unchanged.
    m_untouchedStep = isUntouched();
    restyle(model);
    if (m_untouchedStep)
        m_untouched = pageState();
    m_untouchedStep = false;
}

void BrowseViewController::restyle(const PageModel& model)
{
    UndoableEdit edit(this, "Change Style");
    AssetCollectionView& canvas = *acv();
    finishRestoring();
    struct KeptPhoto {
        std::string path;
        Image picture;
    };
    struct KeptText {
        TextAttributes text;
        // The item's centre as a share of the page's width and height.
        Point centre;
        Size size;
        double rotation = 0;
        double alpha = 1;
    };
    std::vector<KeptPhoto> photos;
    std::vector<KeptText> texts;
    Size oldPage = canvas.bounds().size;
    for (const auto& node : canvas.nodes()) {
        SlideCarrierView& item = *node->rootView();
        if (item.isText()) {
            Rect frame = unturnedFrame(item);
            Point centre { frame.x() + frame.width() / 2, frame.y() + frame.height() / 2 };
            texts.push_back({ item.textAttributes(),
                { oldPage.width > 0 ? centre.x / oldPage.width : 0.5, oldPage.height > 0 ? centre.y / oldPage.height : 0.5 },
                frame.size, item.frameRotation(), item.alphaValue() });
            continue;
        }
        SlideImageView& photo = *item.imageView();
        if (!photo.getImagepath().empty())
            photos.push_back({ photo.getImagepath(), photo.hasImage() ? photo.image() : Image {} });
    }

    preparePage(model, pagedefaults::layout(), m_firstSpace);
    fillAndRandom();

    // The photos go into the new cells in the order the page held them.
    size_t poured = 0;
    int unreadable = 0;
    for (size_t i = 0; i < canvas.nodes().size() && poured < photos.size(); ++i) {
        if (canvas.nodes()[i]->rootView()->isText())
            continue;
        const KeptPhoto& kept = photos[poured++];
        if (kept.picture.size().width > 0 && kept.picture.size().height > 0)
            canvas.placeReadPicture(i, kept.path, kept.picture);
        else if (!canvas.dragImage(int(i), kept.path))
            ++unreadable;
    }

    Size newPage = canvas.bounds().size;
    // Each text item is put back where the page had it, relative to the
    // page, on top of the photos as before.
    canvas.setTemplateChooseMode(true);
    for (const KeptText& kept : texts) {
        AssetCollectionViewNode* node = canvas.insertEmptyNodeToAssetAtIndex(canvas.nodes().size());
        if (!node)
            continue;
        SlideCarrierView& item = *node->rootView();
        item.setIsText(true);
        item.getbackgroundLayer()->setHidden(true);
        Size size { std::min(kept.size.width, newPage.width), std::min(kept.size.height, newPage.height) };
        Point centre { kept.centre.x * newPage.width, kept.centre.y * newPage.height };
        item.setFrameRotation(kept.rotation);
        setUnturnedFrame(item, { { centre.x - size.width / 2, centre.y - size.height / 2 }, size });
        item.setAlphaValue(kept.alpha);
        item.setTextAttributes(kept.text);
        TextLayer& layer = *item.getTextLayer();
        kept.text.applyTo(layer);
        layer.setHidden(false);
        keepOnPage(item);
    }
    canvas.setTemplateChooseMode(false);
    if (canvas.layoutValue() == layoutvalue::kClassic || canvas.layoutValue() == layoutvalue::kFocus)
        canvas.chagePlace();
    canvas.LayoutShadowView();
    canvas.setHidden(false);
    showPageInfo();
    canvas.getScatterRects();

    std::string said;
    if (poured < photos.size()) {
        size_t left = photos.size() - poured;
        said = std::to_string(left) + " of the " + std::to_string(photos.size()) + " photos did not fit: the new page has "
            + std::to_string(poured) + (poured == 1 ? " cell" : " cells") + ". Undo puts them back.";
    }
    if (unreadable > 0)
        said += (said.empty() ? "" : " ") + std::to_string(unreadable) + (unreadable == 1 ? " photo" : " photos")
            + " could not be read again and left " + (unreadable == 1 ? "its cell" : "their cells") + " empty.";
    if (!said.empty())
        showStatus(said);
    updateChangeCount(EditorDocument::ChangeDone);
}

void BrowseViewController::showStatus(const std::string& text)
{
    if (onStatus)
        onStatus(text);
}

void BrowseViewController::applyModelItem1(const PageModel& model, int layout)
{
    // The window was given its file's frame before the page is prepared.
    bool given = m_openedSpace.width > 0 && m_openedSpace.height > 0;
    m_untouched.reset();
    preparePage(model, layout, given ? m_openedSpace : m_subView->frame().size);
    acv()->setHidden(false);
    showPageInfo();
    acv()->getScatterRects();
    updateChangeCount(EditorDocument::ChangeCleared);
}

void BrowseViewController::fillAndRandom()
{
    AssetCollectionView& canvas = *acv();
    int layout = canvas.layoutValue();
    canvas.setChangeType(1);
    auto alive = m_alive.watch();
    if (canvas.randomfillset().empty()) {
        bool emptySlots = m_templateChooseMode;
        if (emptySlots) {
            canvas.setTemplateChooseMode(true);
            for (int i = 0; i < canvas.nTotalView(); ++i)
                canvas.insertEmptyNodeToAssetAtIndex(static_cast<size_t>(i));
            canvas.setTemplateChooseMode(false);
            m_templateChooseMode = false;
            canvas.layoutSubviews();
        } else {
            canvas.setImages(*m_imagesarray);
            for (int i = 0; i < canvas.nTotalView(); ++i) {
                if (m_imagesarray->empty())
                    return;
                canvas.addAssetCollectionViewNode();
            }
            // The pictures are read off the main thread: the page is
            // finished, and changed, once they are in.
            canvas.afterFill([alive, layout] {
                auto bvc = alive.get();
                if (!bvc)
                    return;
                AssetCollectionView& page = *bvc->acv();
                if (layout == layoutvalue::kClassic || layout == layoutvalue::kFocus)
                    page.chagePlace();
                page.LayoutShadowView();
                bvc->updateChangeCount(EditorDocument::ChangeDone);
            });
        }
        if (m_subView)
            m_subView->hideShapeView();
        hideTextView();
        if (emptySlots)
            updateChangeCount(EditorDocument::ChangeDone);
        return;
    }
    canvas.setImages(*m_imagesarray);
    for (int i = static_cast<int>(canvas.randomfillset().size()); i < canvas.nTotalView(); ++i) {
        if (m_imagesarray->empty())
            return;
        canvas.addAssetCollectionViewNode();
    }
    canvas.afterFill([alive] {
        if (auto bvc = alive.get())
            bvc->acv()->LayoutShadowView();
    });
}

void BrowseViewController::setPageFromSaveFile(PageState page, int cutTexts, std::function<void()> opened)
{
    AssetCollectionView& canvas = *acv();
    const Page& saved = page.page;
    canvas.setNRow(saved.nRow);
    canvas.setNCol(saved.nCol);
    canvas.setNTotalView(saved.nTotalView);
    canvas.appearance() = saved.appearance;
    applyModelItem1({ int(saved.pixelSize.width), int(saved.pixelSize.height), saved.nRow, saved.nCol, saved.nTotalView },
        saved.layout);
    setNodeviewFromSaveFile(std::move(page.items), cutTexts, std::move(opened));
}

void BrowseViewController::setNodeviewFromSaveFile(std::vector<PageState::Item> items, int cutTexts, std::function<void()> opened)
{
    AssetCollectionView& canvas = *acv();
    auto restoring = std::make_shared<Restoring>();
    restoring->items = std::move(items);
    restoring->cutTexts = cutTexts;
    restoring->opened = std::move(opened);
    // Files place items in the page's points or in its pixels: the reach
    // is taken from the larger.
    Size page = canvas.bounds().size;
    Size pixels = getPagesize();
    restoring->side = std::max({ page.width, page.height, pixels.width, pixels.height });
    // A page not laid out yet: about a window's width.
    if (!(restoring->side > 0))
        restoring->side = 1000;
    canvas.setChangeType(1);
    // Each item takes its saved frame: the canvas must not place the new
    // slots, since on a page that had cells that would cut them again and
    // shrink the items already restored.
    canvas.setTemplateChooseMode(true);
    m_restoring = std::move(restoring);
    // A page built in slices is counted by its items from the start, not
    // by its page record's count, which is held to what a chooser offers.
    showPageInfo();
    restoreSlice(false);
}

void BrowseViewController::finishRestoring()
{
    while (m_restoring)
        restoreSlice(true);
}

void BrowseViewController::restoreSlice(bool all)
{
    if (!m_restoring)
        return;
    Restoring& restoring = *m_restoring;
    AssetCollectionView& canvas = *acv();
    size_t total = restoring.items.size();
    // A slice ends at kRestoreSlice items, and a slice after the first
    // also once its time is used, its items put in a step at a time: an
    // item that asks for a photo of its own costs several times one sharing
    // a photo with others, and a fixed count of them held the open window
    // for most of a tenth of a second. The first is built with the window,
    // before it shows: a small page is whole when its window opens. A page
    // that cannot be (each item takes a decoration too) is begun in the
    // turn after: the window's making and first show hold the event loop
    // long enough without a slice.
    size_t budget = all ? 2 * total : kRestoreSlice;
    bool timed = !all && restoring.sliced;
    if (!all && !restoring.sliced && 2 * total > kRestoreSlice) {
        restoring.sliced = true;
        postRestoreSlice();
        return;
    }
    auto start = std::chrono::steady_clock::now();
    size_t added = 0;
    while (budget > 0 && restoring.restored < total) {
        auto stepBegan = std::chrono::steady_clock::now();
        size_t step = timed ? std::min(budget, kRestoreStep) : budget;
        // Every decoration node goes in before the first item: they lie
        // below all items in the root layer, and one put in under items
        // already there moves each of their layers along. One costs about
        // as much as an item.
        if (restoring.decorated < total) {
            size_t decorations = std::min(step, total - restoring.decorated);
            canvas.insertDecorationNodes(decorations);
            restoring.decorated += decorations;
            budget -= decorations;
        } else {
            size_t count = std::min(step, total - restoring.restored);
            canvas.insertEmptySlots(count);
            // The new slots are the last items, whatever came and went
            // between slices.
            size_t firstSlot = canvas.nodes().size() - count;
            for (size_t i = 0; i < count; ++i)
                restoreItem(restoring, restoring.restored++, *canvas.nodes()[firstSlot + i]);
            budget -= count;
            added += count;
        }
        // No step begun that would end past the slice's time, going by
        // the last one.
        auto now = std::chrono::steady_clock::now();
        if (timed && now - start + (now - stepBegan) >= kRestoreSliceTime)
            break;
    }
    // A page built in slices has its items decorated as they come, those
    // already there left as they are: one pass over the whole page at the
    // end changed every item at once, and it was all drawn again.
    if (added > 0 && (restoring.restored < total || restoring.sliced))
        canvas.LayoutShadowView(canvas.animatorsForArrangedSubviews().size() - added);
    // The page's last items and what is done once it is whole (a page of
    // 20,000 items: several milliseconds) go in turns of their own.
    if (restoring.restored < total || (timed && added > 0)) {
        restoring.sliced = true;
        postRestoreSlice();
        return;
    }
    auto finished = std::move(m_restoring);
    // Text items are not photo cells: counting them would make the next
    // fill look for cells that are not there.
    canvas.setNTotalView(finished->photoSlots);
    showPageInfo();
    canvas.setTemplateChooseMode(false);
    m_templateChooseMode = false;
    if (finished->cutTexts > 0) {
        int cut = finished->cutTexts;
        showStatus(std::to_string(cut) + (cut == 1 ? " text was" : " texts were") + " cut to what a text item holds: its first "
            + std::to_string(kMaxTextCharacters) + " characters, and at most " + std::to_string(kMaxCombiningMarks)
            + " accents on one letter.");
    }
    // The file keeps the cells only as the items' frames; the dividers of a
    // reopened page drag as they did once the division is read back.
    canvas.recoverDivision();
    // Recorded before the items stood, the Free Style arrangement was none:
    // the next layout pass then fitted every photo afresh, undoing the pans
    // and zooms saved with the page.
    canvas.getScatterRects();
    if (!finished->sliced)
        canvas.LayoutShadowView();
    if (finished->opened)
        finished->opened();
}

void BrowseViewController::fillPhoto(AssetCollectionViewNode& node)
{
    acv()->fillPhotoInBackground(node, [alive = m_alive.watch()](const Error& error) {
        // Said by the window that opened the page, while it is open.
        auto bvc = alive.get();
        if (!bvc)
            return;
        logWarning(error.fullDescription());
        bvc->showStatus(error.fullDescription());
    });
}

void BrowseViewController::postRestoreSlice()
{
    MainThread::postSlice([alive = m_alive.watch(), slice = std::weak_ptr<Restoring>(m_restoring)] {
        auto bvc = alive.get();
        // A page prepared afresh has dropped this one.
        if (bvc && bvc->m_restoring && bvc->m_restoring == slice.lock())
            bvc->restoreSlice(false);
    });
}

void BrowseViewController::restoreItem(Restoring& restoring, size_t index, AssetCollectionViewNode& node)
{
    PageState::Item& saved = restoring.items[index];
    saved.holdWithin(restoring.side);
    if (!saved.isText)
        ++restoring.photoSlots;
    // What a file does not keep the item has as a new one: the base size
    // the resize command multiplies.
    saved.selectedsize = node.rootView()->selectedsize();
    // The item stands with its saved frames and path at once; the picture
    // follows. A photo that no longer loads leaves the slot with its path
    // and no picture, and says why.
    AssetCollectionView::applyItemState(node, saved);
    if (saved.showsPhoto())
        fillPhoto(node);
}

void BrowseViewController::updateChangeCount(int change)
{
    if (!m_document || (m_untouchedStep && change == EditorDocument::ChangeDone))
        return;
    if (change == EditorDocument::ChangeCleared) {
        m_document->updateChangeCount(EditorDocument::ChangeCleared);
        return;
    }
    // The open edit marks its change once, when it ends as a step; an edit
    // that changed nothing marks nothing.
    if (m_editDepth > 0 && m_editBefore)
        return;
    m_document->updateChangeCount(EditorDocument::ChangeDone);
}

}
