// The page canvas view itself: its lifetime, the page settings it shows, and the mouse events it passes on.

#include "canvas/AssetCollectionView.h"

#include <algorithm>
#include <any>
#include <cstdint>
#include <string>
#include <utility>

#include "canvas/AssetCollectionViewNode.h"
#include "canvas/PageLimits.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/CanvasContainer.h"
#include "canvas/UndoableEdit.h"
#include "layout/LayoutValue.h"
#include "models/AssetCollection.h"
#include "platform/gui/Dialogs.h"
#include "platform/core/MainThread.h"

namespace montrelle {

namespace {

// The new-file count of a finished scan, whatever integer type carried it.
int countFromNotification(const Notification& notification)
{
    // Tries the integer and floating types a scan might post, in this order: int, int64_t, size_t,
    // double. A double is cut toward zero, so 3.9 gives 3. A value of any other type, or an empty
    // value, counts as 0 new files.
    const std::any& value = notification.value;
    if (const int* i = std::any_cast<int>(&value))
        return *i;
    if (const int64_t* l = std::any_cast<int64_t>(&value))
        return int(*l);
    if (const size_t* s = std::any_cast<size_t>(&value))
        return int(*s);
    if (const double* d = std::any_cast<double>(&value))
        return int(*d);
    return 0;
}

}

Color AssetCollectionView::containerColor()
{
    // A mid grey at 0.9 alpha; backdropColor blends this same colour, so a change here moves both.
    return Color::rgb(0.5, 0.5, 0.5, 0.9);
}

Color AssetCollectionView::backdropColor()
{
    // Qt's light window background, #EFEFEF; through the container's grey it
    // moves the page's colour by a hundredth of its own difference at most.
    constexpr double kWindow = 239.0 / 255.0;
    Color grey = containerColor();
    // Ordinary alpha blending of the grey over the window colour. For red: 0.5 × 0.9 + 0.937 × 0.1
    // ≈ 0.544, and the same for green and blue.
    double a = grey.alpha();
    return Color::rgb(grey.red() * a + kWindow * (1 - a), grey.green() * a + kWindow * (1 - a),
        grey.blue() * a + kWindow * (1 - a));
}

AssetCollectionView::AssetCollectionView(const Rect& frame, int layout)
    : View(frame)
    , m_rootLayer(layer())
    , m_alive(this)
{
    // A new page starts with the given layout and the default look; onAssetsChange passes each
    // collection change on with its kind as an int and its index in a one-element list.
    m_page.layout = layout;
    m_page.appearance = PageAppearance::newPage();
    onAssetsChange = [this](AssetCollection&, int kind, size_t index) { observeValueForKeyPath(kind, { index }); };
    auto& center = NotificationCenter::defaultCenter();
    // Both observers listen with no sender filter, so they hear every collection's scans;
    // followsScanOf sorts out this page's own.
    m_finishObserver = center.addObserver(AssetCollection::PhotoLoadFinishedNotification, nullptr,
        [this](const Notification& n) { loadFinish(n); });
    m_startObserver = center.addObserver(AssetCollection::PhotoLoadStartedNotification, nullptr,
        [this](const Notification& n) { startLoad(n); });
}

AssetCollectionView::~AssetCollectionView()
{
    // Once these return no handler is running on the scan's thread, and the
    // work already queued finds the canvas gone.
    auto& center = NotificationCenter::defaultCenter();
    // The observers go first, then the watch is revoked: a task already posted to the main thread
    // then finds no canvas. Dropping the collection also detaches its assets observer.
    center.removeObserver(m_startObserver);
    center.removeObserver(m_finishObserver);
    m_alive.revoke();
    setAssetCollection(nullptr);
    if (m_rootLayer)
        m_rootLayer->removeAllAnimations();
}

void AssetCollectionView::awakeFromNib()
{
    setWantsLayer(true);
    // The layer is read again after setWantsLayer(true), so m_rootLayer holds whatever layer that
    // call leaves.
    m_rootLayer = layer();
    m_rootLayer->setAutoresizingMask(Layer::WidthSizable | Layer::HeightSizable);
    m_rootLayer->setMasksToBounds(true);
    setNeedsDisplay();
    viewWillDraw();
}

void AssetCollectionView::setAssetCollection(std::shared_ptr<AssetCollection> collection)
{
    // Setting the same collection again returns here, without a reload that would throw the items
    // away.
    if (collection == m_assetCollection)
        return;
    // The old collection's observer is removed before the pointer changes, so its changes no
    // longer reach this page.
    if (m_assetCollection)
        m_assetCollection->removeAssetsObserver(m_assetsObserver);
    m_assetCollection = std::move(collection);
    // The pass the last folder's scan was waiting for is no longer wanted.
    m_scanLayoutWaiting = false;
    m_scanBroughtPhotos = false;
    // A snapshot of the collection's assets at the moment it is set; it is empty when there is no
    // collection.
    m_folderAssets = m_assetCollection ? m_assetCollection->assets() : std::vector<std::shared_ptr<Asset>> {};
    reloadData();
    if (m_assetCollection) {
        // The observer calls onAssetsChange as it stands at each change, so a handler set later
        // still gets the changes.
        m_assetsObserver = m_assetCollection->addAssetsObserver(
            [this](AssetCollection& model, const AssetCollection::Change& change) {
                if (onAssetsChange)
                    onAssetsChange(model, int(change.kind), change.index);
            });
    }
}

void AssetCollectionView::shadowview()
{
    // Appends a decoration after the last one.
    shadowview(int(m_nodesShadow.size()));
}

void AssetCollectionView::shadowview(int index)
{
    auto node = std::make_unique<AssetCollectionViewNode>();
    node->setAsset(nullptr);
    const std::shared_ptr<Layer>& shadow = node->rootView()->getShadowLayer();
    // The index is clamped into 0..size: -3 becomes 0, and 10 with four decorations becomes 4.
    size_t at = std::min(size_t(std::max(index, 0)), m_nodesShadow.size());
    // Each item's decoration lies just under that item, not under every
    // item: a border and a shadow show over the items an item overlaps.
    const Layer* above = nullptr;
    if (at < m_nodes.size())
        above = m_nodes[at]->rootView()->layer().get();
    else if (at < m_nodesShadow.size() && m_nodesShadow[at]->rootView()->getShadowLayer()->superlayer() == m_rootLayer.get())
        above = m_nodesShadow[at]->rootView()->getShadowLayer().get();
    if (above)
        m_rootLayer->insertSublayerBelow(shadow, above);
    else
        m_rootLayer->addSublayer(shadow);
    m_nodesShadow.insert(m_nodesShadow.begin() + std::ptrdiff_t(at), std::move(node));
    // The new node carries no asset, and its shadow stays hidden until a layout pass shows it.
    shadow->setHidden(true);
}

std::vector<SlideCarrierView*> AssetCollectionView::animatorsForArrangedSubviews() const
{
    std::vector<SlideCarrierView*> views;
    views.reserve(subviews().size());
    // Keeps subview order and skips subviews that are not slide carriers.
    for (const auto& view : subviews()) {
        if (auto* item = dynamic_cast<SlideCarrierView*>(view.get()))
            views.push_back(item);
    }
    return views;
}

void AssetCollectionView::reloadData()
{
    dropFill();
    // Iterates over a copy, because removeFromSuperview changes the subview list while the loop
    // runs.
    for (auto view : std::vector(subviews()))
        view->removeFromSuperview();
    m_nodes.clear();
    m_page.divRects.clear();
    m_nodesShadow.clear();
    m_rootLayer->removeAllSublayers();
    m_page.nTotalView = 0;
}

void AssetCollectionView::setViewSelected(SlideCarrierView* view)
{
    // A null pointer, or a view that is no item of this page, leaves every item unselected. The
    // other items also lose their double-click state.
    for (const auto& node : m_nodes) {
        SlideCarrierView& item = *node->rootView();
        if (&item == view) {
            item.setSelected(true);
            m_bSelected = true;
        } else {
            item.setSelected(false);
            item.setDoubleClick(false);
        }
    }
    showMarks();
    // Once an item is selected, the container's shape and text editors are hidden.
    if (m_bSelected && m_sacv) {
        m_sacv->hideShapeView();
        m_sacv->hideTextView();
    }
}

void AssetCollectionView::setEditingMarks(const EditingMarks& marks)
{
    // Only a change of divider repaints the view; the other marks are layer visibility, set by
    // showMarks.
    if (marks.divider != m_editingMarks.divider)
        setNeedsDisplay();
    m_editingMarks = marks;
    showMarks();
}

void AssetCollectionView::showMarks()
{
    const EditingMarks& marks = m_editingMarks;
    for (size_t k = 0; k < m_nodes.size(); ++k) {
        SlideCarrierView& item = *m_nodes[k]->rootView();
        // Marks are made with the item's layers.
        if (!item.getLayer())
            continue;
        int index = static_cast<int>(k);
        bool selected = item.getSelected();
        // The selection layer shows on a selected item that is not double-clicked. The frame layer
        // shows on a double-clicked selection or on the photo being edited. The drag frame shows
        // on the swap target or on a cell the divider moved.
        item.getLayer()->setHidden(!selected || item.isDoubleClick());
        item.getFrameLayer()->setHidden(!((selected && item.isDoubleClick()) || index == marks.photoEdited));
        // The cells a divider drag has moved are those whose decoration it
        // asked to be laid again.
        bool moved = marks.dividerMoved && item.isWantShadowChange() && !item.isText();
        item.getdragframeLayer()->setHidden(!(index == marks.swapTarget || moved));
    }
}

void AssetCollectionView::startLoad(const Notification& notification)
{
    // Notifications may come on the scan's thread. The page's state is touched only on the main
    // thread, through a watch that yields nothing once the canvas is gone.
    auto alive = m_alive.watch();
    MainThread::post([alive, sender = notification.object] {
        auto canvas = alive.get();
        if (canvas && canvas->followsScanOf(sender))
            canvas->m_isAddSubViewFinished = false;
    });
}

void AssetCollectionView::loadFinish(const Notification& notification)
{
    // The count is read from the notification before posting, so the posted task holds only an
    // int.
    int announced = countFromNotification(notification);
    auto alive = m_alive.watch();
    MainThread::post([alive, announced, sender = notification.object] {
        auto canvas = alive.get();
        if (!canvas || !canvas->followsScanOf(sender))
            return;
        AssetCollectionView& self = *canvas;
        // The photos past the folder's limit are not on the page: the
        // window says so rather than leave the user to count.
        if (int leftOut = self.m_assetCollection ? self.m_assetCollection->leftOut() : 0; leftOut > 0 && self.m_bvc) {
            int taken = self.m_assetCollection->nTotal();
            self.m_bvc->showStatus(std::to_string(leftOut) + " of the folder's " + std::to_string(leftOut + taken)
                + " photos were left out: a page shows at most " + std::to_string(taken) + " photos of a folder.");
        }
        self.m_assetCount = announced;
        // When every announced item has been added, the counters reset: 0 added, and -1 meaning no
        // count announced yet.
        if (self.m_addedCount == self.m_assetCount) {
            self.m_isAddSubViewFinished = true;
            self.m_addedCount = 0;
            self.m_assetCount = -1;
        } else {
            self.m_isAddSubViewFinished = false;
        }
        // A scan that brought no photo (the rescan each time the window
        // becomes key, mostly) leaves the page as the user arranged it: a
        // pass would cut a "Classic" page afresh and move its photos.
        self.m_scanBroughtPhotos = self.m_scanBroughtPhotos || announced > 0;
        self.m_scanLayoutWaiting = true;
        // The pass sizes the items by their pictures: those still being
        // read are waited for, and the last to arrive lays the page out.
        if (self.m_folderPicturesReading == 0)
            self.layOutScan();
    });
}

void AssetCollectionView::layOutScan()
{
    m_scanLayoutWaiting = false;
    // The flag is taken and cleared in one step, so only a scan that brought photos cuts the page
    // afresh, and only once.
    if (std::exchange(m_scanBroughtPhotos, false)) {
        growGridToHoldPhotos();
        layoutSubviews();
    }
    // Decorations are laid only after every announced item has been added.
    if (m_isAddSubViewFinished)
        LayoutShadowView();
    // The page info refreshes even when no layout ran.
    if (m_bvc)
        m_bvc->showPageInfo();
}

void AssetCollectionView::growGridToHoldPhotos()
{
    if (m_page.layout != layoutvalue::kGrid)
        return;
    // Text cells do not count; only photos need grid cells.
    int photos = int(std::count_if(m_nodes.begin(), m_nodes.end(), [](const auto& node) { return !node->rootView()->isText(); }));
    int columns = std::clamp(m_page.nCol, 1, pagelimits::kMaxRowsOrColumns);
    int rows = std::max(m_page.nRow, 1);
    // A column count below 1 forces the regrowth even when the photos fit.
    if (photos <= rows * columns && m_page.nCol >= 1)
        return;
    // Rows are added under the columns the user chose; a grid as tall as a
    // grid may be widens as well.
    rows = (photos + columns - 1) / columns;
    if (rows > pagelimits::kMaxRowsOrColumns) {
        // Past the limit, columns become ceil(photos / limit), capped at the limit, and rows then
        // become ceil(photos / columns), also capped. Photos beyond that square are not held.
        columns = std::min(pagelimits::kMaxRowsOrColumns, (photos + pagelimits::kMaxRowsOrColumns - 1) / pagelimits::kMaxRowsOrColumns);
        rows = std::min(pagelimits::kMaxRowsOrColumns, (photos + columns - 1) / columns);
    }
    m_page.nRow = rows;
    m_page.nCol = columns;
    // changeType 1, together with clearing the grid rects, makes the next layout cut the cells
    // afresh.
    m_page.changeType = 1;
    clearGridRects();
    if (m_bvc) {
        int held = std::min(photos, rows * columns);
        std::string said = "The grid grew to " + std::to_string(rows) + " × " + std::to_string(columns) + " to hold the folder's "
            + std::to_string(photos) + " photos.";
        // The message names the left-out photos only when the grid, at its largest, holds fewer
        // cells than there are photos.
        if (held < photos)
            said = "The grid grew to " + std::to_string(rows) + " × " + std::to_string(columns) + ", the largest grid: "
                + std::to_string(photos - held) + " of the folder's " + std::to_string(photos) + " photos were left out.";
        m_bvc->showStatus(said);
    }
}

bool AssetCollectionView::followsScanOf(const void* sender) const
{
    // Every window's folder posts under the same names: another window's
    // scan is none of this page's business.
    return sender == m_assetCollection.get();
}

void AssetCollectionView::photoBorder(bool on)
{
    // Each decoration setter writes the page's look and re-lays the decorations; the number
    // setters narrow their values to float.
    m_page.appearance.isBorder = on;
    LayoutShadowView();
}

void AssetCollectionView::photoShadowview(bool on)
{
    m_page.appearance.isShadow = on;
    LayoutShadowView();
}

void AssetCollectionView::shadowOffsetXview(double value)
{
    m_page.appearance.xoffset = float(value);
    LayoutShadowView();
}

void AssetCollectionView::shadowOffsetYview(double value)
{
    m_page.appearance.yoffset = float(value);
    LayoutShadowView();
}

void AssetCollectionView::bordWidth(double value)
{
    m_page.appearance.nbordwidth = float(value);
    LayoutShadowView();
}

void AssetCollectionView::shadowColorview(const Color& color)
{
    // An unchanged shadow colour skips the re-layout.
    if (color == m_page.appearance.shadowcolor)
        return;
    m_page.appearance.shadowcolor = color;
    LayoutShadowView();
}

void AssetCollectionView::shadowOpacity(double value)
{
    m_page.appearance.nOpacity = float(value);
    LayoutShadowView();
}

void AssetCollectionView::shadowBlurview(double value)
{
    m_page.appearance.blur = float(value);
    LayoutShadowView();
}

void AssetCollectionView::transparent(bool on)
{
    // The background setters repaint the whole view rather than the decorations.
    m_page.appearance.isTransparence = on;
    display();
}

void AssetCollectionView::pagebackgroundcolor(const Color& color)
{
    m_page.appearance.backgroundColor = color;
    display();
}

void AssetCollectionView::pagegradient(bool on)
{
    m_page.appearance.isGradient = on;
    display();
}

void AssetCollectionView::gradientColorb(const Color& color)
{
    m_page.appearance.gradientColorb = color;
    display();
}

void AssetCollectionView::gradientColore(const Color& color)
{
    m_page.appearance.gradientColore = color;
    display();
}

void AssetCollectionView::changegradientangle(double degrees)
{
    m_page.appearance.fangle = degrees;
    display();
}

void AssetCollectionView::gradientlinear(bool on)
{
    m_page.appearance.isLinear = on;
    display();
}

void AssetCollectionView::matrixselected(int row)
{
    // Row 0 means gradient and row 1 means plain colour, with neither gradient nor image; any
    // other row means image. Row 2 gives isGradient false and isBackGroundImage true.
    m_page.appearance.isGradient = row == 0;
    m_page.appearance.isBackGroundImage = row != 0 && row != 1;
    display();
}

void AssetCollectionView::backgroundimage()
{
    OpenPanelOptions options;
    options.canChooseFiles = true;
    options.allowsMultipleSelection = true;
    options.resolvesAliases = true;
    options.allowedFileTypes = { "png", "jpeg", "jpg", "tiff", "TIFF", "PNG", "JPG" };
    // The panel ends later; through the watch, a canvas closed in the meantime gets no callback.
    auto alive = m_alive.watch();
    Dialogs::shared().beginOpenPanel(window(), options, [alive](int returnCode, const std::vector<std::string>& paths) {
        if (auto canvas = alive.get())
            canvas->openPanelDidEnd(returnCode, paths);
    });
}

void AssetCollectionView::openPanelDidEnd(int returnCode, const std::vector<std::string>& paths)
{
    // A cancelled chooser leaves the page as it was.
    if (returnCode != Dialogs::OK)
        return;
    UndoableEdit edit(m_bvc, "Background Picture");
    // Several files may be chosen; each is set in turn, so the last path is the one kept.
    for (const std::string& path : paths)
        setimagestr(path);
    // The image flag follows whether a path is set, so an empty path turns the image off.
    m_page.appearance.isBackGroundImage = !m_page.appearance.strBackgroundImage.empty();
    display();
}

void AssetCollectionView::setimagestr(std::string path)
{
    // An equal path leaves the look untouched.
    if (path == m_page.appearance.strBackgroundImage)
        return;
    m_page.appearance.strBackgroundImage = std::move(path);
}

void AssetCollectionView::upDateLayout(const Rect& margins)
{
    // changeType 2 marks a change of margins for the fresh layout that follows.
    m_page.changeType = 2;
    m_page.appearance.padrect = margins;
    layoutAfresh();
    display();
}

bool AssetCollectionView::passToContainer(const Event& event, void (CanvasContainer::*handler)(const Event&))
{
    // Returns false when there is no container, so the caller handles the event itself. The member
    // pointer lets one method forward any of the container's event handlers.
    if (!m_sacv)
        return false;
    (m_sacv->*handler)(event);
    return true;
}

}
