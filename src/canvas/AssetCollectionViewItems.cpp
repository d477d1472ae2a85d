// The page's item views: made, removed, placed in their layout slots, and kept in step with the collection.

#include <algorithm>
#include <cmath>

#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "canvas/CanvasContainer.h"
#include "layout/LayoutValue.h"
#include "layout/LayoutDriver.h"
#include "layout/LayoutNumbers.h"
#include "layout/PhotoFit.h"
#include "layout/RectDivision.h"
#include "models/Asset.h"
#include "models/AssetCollection.h"
#include "platform/graphics/Image.h"
#include "platform/core/Random.h"

namespace montrelle {

namespace {

constexpr int kKindInsertion = 2;
constexpr int kKindRemoval = 3;

using LayoutNumbers::truncated;

// A draw reduced modulo m. A page or room too small for any offset (m
// below 1) gives 0 instead of dividing by zero; the draw is still made so
// that the draws after it stay the same.
int drawModulo(int m)
{
    int r = Random::next();
    return m > 0 ? r % m : 0;
}

// A new slot's size on a page of `slots` photo slots: its share of the
// page, at most 140 x 120.
Size newSlotSize(Size page, int slots)
{
    int side = 140;
    if (slots > 0)
        side = truncated(std::sqrt(page.width * page.height / slots));
    side = std::clamp(side, 0, 120);
    return { side + 20.0, double(side) };
}

bool isEmptySlot(SlideCarrierView& item)
{
    return !item.isText() && item.imageView() && !item.imageView()->hasImage();
}

}

std::unique_ptr<AssetCollectionViewNode> AssetCollectionView::makeItemNode()
{
    auto asset = std::make_shared<Asset>("");
    auto node = std::make_unique<AssetCollectionViewNode>();
    SlideCarrierView& item = *node->rootView();
    item.setsacv(m_sacv);
    item.imageView()->setsacv(m_sacv);
    asset->setPreviewImage({});
    node->setAsset(std::move(asset));
    return node;
}

void AssetCollectionView::removeShadowNodeAtIndex(size_t index)
{
    if (index >= m_nodesShadow.size())
        return;
    const std::shared_ptr<Layer>& shadow = m_nodesShadow[index]->rootView()->getShadowLayer();
    shadow->setHidden(true);
    shadow->removeFromSuperlayer();
    m_nodesShadow.erase(m_nodesShadow.begin() + std::ptrdiff_t(index));
}

AssetCollectionViewNode* AssetCollectionView::insertEmptyNodeToAssetAtIndex(size_t)
{
    shadowview();
    return addEmptyItemNode();
}

void AssetCollectionView::insertDecorationNodes(size_t count)
{
    // Put in between the items' layers one at a time, each decoration
    // moved every layer above it along, and a page of 20,000 items took
    // seconds to restore: each waits for its item instead.
    for (size_t i = 0; i < count; ++i) {
        auto node = std::make_unique<AssetCollectionViewNode>();
        node->setAsset(nullptr);
        node->rootView()->getShadowLayer()->setHidden(true);
        m_nodesShadow.push_back(std::move(node));
    }
}

void AssetCollectionView::insertEmptySlots(size_t count)
{
    for (size_t i = 0; i < count; ++i)
        addEmptyItemNode();
}

AssetCollectionViewNode* AssetCollectionView::addEmptyItemNode()
{
    int layout = layoutValue();
    m_page.changeType = 1;
    std::unique_ptr<AssetCollectionViewNode> node = makeItemNode();
    AssetCollectionViewNode* added = node.get();
    SlideCarrierView& item = *node->rootView();
    item.imageView()->setHidden(false);
    item.getbackgroundLayer()->setHidden(false);
    item.setIsText(false);

    if (layout != layoutvalue::kGrid) {
        item.setFrameSize(newSlotSize(bounds().size, m_page.nTotalView));
    }
    if (m_nodes.size() < m_nodesShadow.size()) {
        const std::shared_ptr<Layer>& decoration = m_nodesShadow[m_nodes.size()]->rootView()->getShadowLayer();
        if (decoration->superlayer() != m_rootLayer.get())
            m_rootLayer->addSublayer(decoration);
    }
    addSubview(node->rootView());
    m_nodes.push_back(std::move(node));
    if (layout != layoutvalue::kGrid && !m_templateChooseMode)
        placeEmptySlot(layout, item);
    return added;
}

void AssetCollectionView::placeEmptySlot(int layout, SlideCarrierView& item)
{
    Rect r = LayoutDriver::paddedRect(bounds(), m_page.appearance.padrect);
    Size page = bounds().size;
    switch (layout) {
    case layoutvalue::kCircular:
    case layoutvalue::kHeart: {
        if (layout == layoutvalue::kHeart)
            item.setFrame(m_nodes.front()->rootView()->frame());
        else if (m_nodes.size() >= 2)
            item.setFrame(m_nodes[size_t(drawModulo(int(m_nodes.size())))]->rootView()->frame());
        Rect f = item.frame();
        double x = r.x() + r.width() / 2 - drawModulo(truncated(r.width()) / 4) + f.width();
        double y = r.y() + r.height() / 2 + drawModulo(truncated(r.height()) / 4) - f.height() / 2;
        item.setFrameRotation(drawModulo(360));
        item.setFrameOrigin({ x, y });
        break;
    }
    case layoutvalue::kFreeStyle: {
        Rect f = m_nodes.front()->rootView()->frame();
        item.setFrame(f);
        int x = drawModulo(truncated(page.width - f.width()));
        int y = drawModulo(truncated(page.height - f.height()));
        item.setFrameRotation(drawModulo(90));
        item.setFrameOrigin({ double(x), double(y) });
        break;
    }
    case layoutvalue::kClassic:
    case layoutvalue::kFocus:
        cutCellForSlot(layout, item);
        break;
    default:
        break;
    }
}

void AssetCollectionView::cutCellForSlot(int layout, SlideCarrierView& item)
{
    if (m_page.rectArray.empty())
        return;
    size_t n = m_page.rectArray.size();
    size_t k = 0;
    Rect m = rectFromString(m_page.rectArray[0]);
    if (layout == layoutvalue::kClassic) {
        float kept = RectDivision::area(m);
        for (size_t i = 1; i < n; ++i) {
            Rect cell = rectFromString(m_page.rectArray[i]);
            if (RectDivision::area(cell) > kept) {
                kept = RectDivision::area(cell);
                m = cell;
                k = i;
            }
        }
    } else {
        std::vector<Rect> sorted;
        for (const auto& text : m_page.rectArray)
            sorted.push_back(rectFromString(text));
        for (size_t i = 0; i < n; ++i) {
            for (size_t j = i; j < n; ++j) {
                if (RectDivision::area(sorted[i]) > RectDivision::area(sorted[j]))
                    std::swap(sorted[i], sorted[j]);
            }
        }
        // The second largest cell; a page of one cell has only the largest.
        m = sorted[n >= 2 ? n - 2 : 0];
        for (k = 0; k < n && rectFromString(m_page.rectArray[k]) != m; ++k) { }
        if (k == n)
            k = 0;
    }

    float x = float(m.x());
    float y = float(m.y());
    float w = float(m.width());
    float h = float(m.height());
    float v = float(RectDivision::randomXY2(m));
    Rect a;
    Rect b;
    Rect divider;
    bool vertical = w / 4 > v;
    if (vertical) {
        a = { x, y, 3 * w / 8 + v, h };
        b = { x + 3 * w / 8 + v, y, 5 * w / 8 - v, h };
        divider = { x + 3 * w / 8 + v, y, 1, m.height() };
    } else {
        float c = 3 * h / 8 + v - w / 4;
        float upper = 5 * h / 8 - v + w / 4;
        // A cell under 4 units high can draw a cut past 5/8 of it; holding
        // the cut there keeps both halves inside the cell.
        if (c > 5 * h / 8) {
            c = 5 * h / 8;
            upper = h - c;
        }
        a = { x, y, w, c };
        b = { x, y + c, w, upper };
        divider = { x, y + c, m.width(), 1 };
    }
    m_page.cgpath.push_back(stringFromRect(divider));
    m_page.cgbigrect.push_back(stringFromRect(m));
    m_page.rectArray[k] = stringFromRect(a);
    m_page.rectArray.push_back(stringFromRect(b));

    // The photo item that owns cell k gives up the part of its frame the
    // new slot takes.
    size_t photos = 0;
    for (const auto& node : m_nodes) {
        SlideCarrierView& owner = *node->rootView();
        if (owner.isText())
            continue;
        if (photos++ != k)
            continue;
        Rect f = owner.frame();
        if (vertical) {
            owner.setFrame({ f.x(), f.y(), a.width() - m_page.appearance.nPlace, f.height() });
            item.setFrame({ f.x() + a.width(), f.y(), f.width() - a.width(), f.height() });
        } else {
            owner.setFrame({ f.x(), f.y(), f.width(), a.height() - m_page.appearance.nPlace });
            item.setFrame({ f.x(), f.y() + a.height(), f.width(), f.height() - a.height() });
        }
        // The photo zoomed for the whole cell would show only a part of
        // itself in what is left of it.
        setImageSizeForNode1(*node, owner.frame());
        break;
    }
    display();
    rebuildDivRects();
    clearDividerHover();
}

void AssetCollectionView::rebuildDivRects()
{
    m_page.divRects.clear();
    size_t next = 0;
    for (const auto& node : m_nodes) {
        if (next >= m_page.rectArray.size())
            break;
        if (!node->rootView()->isText())
            m_page.divRects.push_back(m_page.rectArray[next++]);
    }
}

AssetCollectionViewNode* AssetCollectionView::insertTextNodeToAssetAtIndex(size_t)
{
    shadowview();
    std::unique_ptr<AssetCollectionViewNode> node = makeItemNode();
    AssetCollectionViewNode* added = node.get();
    SlideCarrierView& item = *node->rootView();
    item.imageView()->setHidden(true);
    item.setIsText(true);
    addSubview(node->rootView());
    for (const auto& other : m_nodes)
        other->rootView()->setSelected(false);
    item.setSelected(true);
    m_nodes.push_back(std::move(node));
    showMarks();
    if (m_sacv)
        m_sacv->hideShapeView();

    Size page = bounds().size;
    Size size = item.frame().size;
    int x = drawModulo(truncated(page.width - size.width));
    int y = drawModulo(truncated(page.height - size.height));
    item.setFrameOrigin({ double(x), double(y) });
    item.setFrameRotation(drawModulo(45));
    return added;
}

void AssetCollectionView::addTextAssetCollectionViewNode()
{
    insertTextNodeToAssetAtIndex(m_nodes.size());
}

AssetCollectionViewNode* AssetCollectionView::insertNodeForAssetAtIndex(size_t index)
{
    if (!m_assetCollection || index >= m_assetCollection->assets().size())
        return nullptr;
    // A browsed folder's photo is a photo item of the page like any other:
    // shown, given to the layout, and open to drops and edits. It shows its
    // own file; the page's picture list belongs to the fill.
    shadowview();
    std::shared_ptr<Asset> asset = m_assetCollection->assets()[index];
    std::unique_ptr<AssetCollectionViewNode> node = makeItemNode();
    AssetCollectionViewNode* added = node.get();
    SlideCarrierView& item = *node->rootView();
    item.setIsText(false);
    item.imageView()->setHidden(false);
    node->setAsset(asset);
    item.setFrameSize(newSlotSize(bounds().size, m_page.nTotalView + 1));
    item.getbackgroundLayer()->setHidden(false);
    addSubview(node->rootView());
    m_nodes.push_back(std::move(node));
    ++m_page.nTotalView;
    readFolderPicture(asset);
    return added;
}

void AssetCollectionView::readFolderPicture(const std::shared_ptr<Asset>& asset)
{
    auto alive = m_alive.watch();
    std::weak_ptr<Asset> photoOf = asset;
    ++m_picturesReading;
    ++m_folderPicturesReading;
    Image::fromFileInBackground(asset->url(), {}, [alive, photoOf](ErrorOr<Image> picture) {
        auto canvas = alive.get();
        if (!canvas)
            return;
        AssetCollectionView& self = *canvas;
        --self.m_picturesReading;
        --self.m_folderPicturesReading;
        auto photo = photoOf.lock();
        // The item of this photo, unless it has left the page or a drop
        // has given it another photo meanwhile. Its thumbnail may be shown
        // already: the whole picture takes its place.
        auto found = std::find_if(self.m_nodes.begin(), self.m_nodes.end(), [&](const auto& node) { return photo && node->asset() == photo; });
        // An unreadable file leaves an empty slot in its place until the
        // folder drops it.
        if (found != self.m_nodes.end() && picture && picture->size().width > 0 && picture->size().height > 0) {
            SlideCarrierView& item = *(*found)->rootView();
            SlideImageView& shown = *item.imageView();
            shown.setImagepath(photo->url());
            shown.setImage(picture.value());
            Size cell = item.frame().size;
            shown.setFrame(photofit::photoFit(cell.width, cell.height, picture->size()));
            // Stretched to its frame, as a filled or dropped photo is and as
            // a saved page reopens it: shown at most at its own size, a
            // photo smaller than its cell sat small on the screen and in an
            // export, and came back filling the cell once saved and opened.
            shown.setImageScaling(ImageView::ImageScaling::AxesIndependently);
            item.getbackgroundLayer()->setHidden(true);
        }
        if (self.m_folderPicturesReading == 0 && self.m_scanLayoutWaiting)
            self.layOutScan();
    });
}

void AssetCollectionView::removeNodeForAssetAtIndex(size_t index)
{
    if (index >= m_nodes.size())
        return;
    m_nodes[index]->rootView()->removeFromSuperview();
    m_nodes.erase(m_nodes.begin() + std::ptrdiff_t(index));
}

void AssetCollectionView::removeEmptyShape()
{
    for (size_t i = m_nodes.size(); i-- > 0;) {
        if (!isEmptySlot(*m_nodes[i]->rootView()))
            continue;
        removeNodeAndTwinAtIndex(i);
    }
    m_page.nTotalView = int(m_nodes.size());
    if (m_nodes.empty())
        m_page.randomfillset.clear();
    for (const auto& node : m_nodes) {
        if (node->rootView()->isText())
            --m_page.nTotalView;
    }
}

void AssetCollectionView::selectAllShapes(bool select)
{
    for (const auto& node : m_nodes) {
        SlideCarrierView& item = *node->rootView();
        item.setSelected(select);
    }
    showMarks();
}

void AssetCollectionView::observeValueForKeyPath(int kind, const std::vector<size_t>& indexes)
{
    if (kind == kKindRemoval) {
        handleAssetsRemovedFromCatalogAtIndexes(indexes);
    } else if (kind == kKindInsertion) {
        handleAssetsInsertedInCatalogAtIndexes(indexes);
    } else {
        m_folderAssets = m_assetCollection ? m_assetCollection->assets() : std::vector<std::shared_ptr<Asset>> {};
        reloadData();
    }
}

void AssetCollectionView::handleAssetsInsertedInCatalogAtIndexes(const std::vector<size_t>& indexes)
{
    std::vector<size_t> ascending = indexes;
    std::sort(ascending.begin(), ascending.end());
    for (size_t index : ascending) {
        if (m_assetCollection && index < m_assetCollection->assets().size()) {
            size_t at = std::min(index, m_folderAssets.size());
            m_folderAssets.insert(m_folderAssets.begin() + std::ptrdiff_t(at), m_assetCollection->assets()[index]);
        }
        insertNodeForAssetAtIndex(index);
        ++m_addedCount;
    }
    if (m_addedCount == m_assetCount)
        m_isAddSubViewFinished = true;
}

void AssetCollectionView::handleAssetsRemovedFromCatalogAtIndexes(const std::vector<size_t>& indexes)
{
    // From the highest index down, so that each names the photo it named
    // before the change.
    std::vector<size_t> descending = indexes;
    std::sort(descending.rbegin(), descending.rend());
    for (size_t index : descending) {
        if (index < m_folderAssets.size()) {
            std::shared_ptr<Asset> removed = m_folderAssets[index];
            m_folderAssets.erase(m_folderAssets.begin() + std::ptrdiff_t(index));
            auto it = std::find_if(m_nodes.begin(), m_nodes.end(), [&](const auto& node) { return node->asset() == removed; });
            if (it != m_nodes.end()) {
                size_t at = size_t(it - m_nodes.begin());
                removeNodeForAssetAtIndex(at);
                removeShadowNodeAtIndex(at);
                m_page.nTotalView = std::max(m_page.nTotalView - 1, 0);
            }
        }
        layoutSubviews();
        setNeedsDisplay();
        --m_addedCount;
    }
}

}
