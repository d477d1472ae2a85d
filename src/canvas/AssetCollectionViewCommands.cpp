// Commands on the selected items: size, rotation and opacity, the stacking order, and deleting.

#include <algorithm>

#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "layout/LayoutValue.h"

namespace montrelle {

namespace {

// What an exchange moves from one item view to another: everything the user
// sees as the item, read in full before either view is written.
struct ItemContent {
    Rect frame;
    double rotation = 0;
    double alpha = 1;
    bool isText = false;
    // The photo's file and thumbnail: they go with the picture.
    std::shared_ptr<Asset> asset;
    Image picture;
    ImageView::ImageScaling photoScaling = ImageView::ImageScaling::ProportionallyDown;
    Rect photoFrame;
    double photoRotation = 0;
    double photoAlpha = 1;
    bool photoHidden = false;
    std::shared_ptr<SlideCarrierView> text;

    static ItemContent of(SlideCarrierView& view)
    {
        ItemContent c;
        c.frame = view.frame();
        c.rotation = view.frameRotation();
        c.alpha = view.alphaValue();
        c.isText = view.isText();
        SlideImageView& photo = *view.imageView();
        c.asset = view.asset();
        c.picture = photo.image();
        c.photoScaling = photo.imageScaling();
        c.photoFrame = photo.frame();
        c.photoRotation = photo.frameRotation();
        c.photoAlpha = photo.alphaValue();
        c.photoHidden = photo.isHidden();
        // A scratch view holds the text, so both views can be written from
        // what was read.
        c.text = std::make_shared<SlideCarrierView>(Rect {});
        c.text->upDateWithOther(view);
        return c;
    }

    void applyTo(SlideCarrierView& view, bool selected) const
    {
        // Angles travel as they are: an item turned by 12.7 degrees stays
        // at 12.7 wherever it is moved.
        view.setFrame(frame);
        view.setFrameRotation(rotation);
        view.setAlphaValue(alpha);
        view.setSelected(selected);
        SlideImageView& photo = *view.imageView();
        view.setAsset(asset);
        photo.setImage(picture);
        photo.setImageScaling(photoScaling);
        photo.setFrame(photoFrame);
        photo.setFrameRotation(photoRotation);
        photo.setAlphaValue(photoAlpha);
        photo.setHidden(photoHidden);
        view.upDateWithOther(*text);
        view.setIsText(isText);
        if (isText)
            view.upDateTextLayer();
        view.getTextLayer()->setHidden(!isText);
    }
};

}

int AssetCollectionView::firstSelectedIndex() const
{
    int n = int(m_nodes.size());
    for (int i = 0; i < n; ++i) {
        if (m_nodes[size_t(i)]->rootView()->getSelected())
            return i;
    }
    return -1;
}

void AssetCollectionView::chageImageSize(double factor)
{
    for (const auto& node : m_nodes) {
        if (!node->rootView()->getSelected())
            continue;
        SlideImageView& photo = *node->imageView();
        Rect f = photo.frame();
        photo.setFrame({ f.origin, { f.width() * factor, f.height() * factor } });
    }
}

void AssetCollectionView::chageShapeSize(double factor)
{
    for (const auto& node : m_nodes) {
        SlideCarrierView& item = *node->rootView();
        if (!item.getSelected())
            continue;
        double turn = item.frameRotation();
        item.setFrameRotation(0);
        Size old = item.frame().size;
        Size base = item.selectedsize();
        // An item never measured (selected with the others, never resized
        // by hand) starts from its own size, not from none or another's.
        if (!(base.width > 0) || !(base.height > 0)) {
            base = old;
            item.setSelectedsize(base);
        }
        Size size { base.width * factor, base.height * factor };
        item.setFrameSize(size);
        item.setFrameRotation(turn);
        item.getLayer()->setFrame({ item.bounds().origin, size });
        // The photo keeps its framing, scaled with its item.
        SlideImageView* photo = item.imageView();
        if (photo && photo->hasImage() && old.width > 0 && old.height > 0) {
            double sx = size.width / old.width;
            double sy = size.height / old.height;
            double photoTurn = photo->frameRotation();
            photo->setFrameRotation(0);
            Rect p = photo->frame();
            photo->setFrame({ p.x() * sx, p.y() * sy, p.width() * sx, p.height() * sy });
            photo->setFrameRotation(photoTurn);
        }
    }
}

void AssetCollectionView::measureItemSizes()
{
    for (const auto& node : m_nodes) {
        SlideCarrierView& item = *node->rootView();
        double turn = item.frameRotation();
        item.setFrameRotation(0);
        item.setSelectedsize(item.frame().size);
        item.setFrameRotation(turn);
    }
}

void AssetCollectionView::chageShapeRotation(double degrees)
{
    for (const auto& node : m_nodes) {
        SlideCarrierView& item = *node->rootView();
        if (item.getSelected())
            item.setFrameCenterRotation(degrees);
    }
}

void AssetCollectionView::chageImageRotation(double degrees)
{
    for (const auto& node : m_nodes) {
        if (node->rootView()->getSelected())
            node->imageView()->setNewFrameCenterRotation(degrees);
    }
}

void AssetCollectionView::chageShapeAlpha(double alpha)
{
    for (const auto& node : m_nodes) {
        SlideCarrierView& item = *node->rootView();
        if (item.getSelected())
            item.setAlphaValue(alpha);
    }
}

void AssetCollectionView::chageImageAlpha(double alpha)
{
    for (const auto& node : m_nodes) {
        if (node->rootView()->getSelected())
            node->imageView()->setAlphaValue(alpha);
    }
}

void AssetCollectionView::exChangeFirstNodePos(int first, int second)
{
    int n = int(m_nodes.size());
    if (first < 0 || second < 0 || first >= n || second >= n || first == second)
        return;
    SlideCarrierView& a = *m_nodes[size_t(first)]->rootView();
    SlideCarrierView& b = *m_nodes[size_t(second)]->rootView();
    ItemContent contentA = ItemContent::of(a);
    ItemContent contentB = ItemContent::of(b);
    // The selection follows the first item's content to the second view.
    contentB.applyTo(a, false);
    contentA.applyTo(b, true);
    showMarks();
}

void AssetCollectionView::moveDown()
{
    int i = firstSelectedIndex();
    if (i == 0)
        return;
    if (i > 0)
        exChangeFirstNodePos(i, i - 1);
    LayoutShadowView();
}

void AssetCollectionView::moveUp()
{
    int i = firstSelectedIndex();
    if (i >= 0 && i == int(m_nodes.size()) - 1)
        return;
    if (i >= 0)
        exChangeFirstNodePos(i, i + 1);
    LayoutShadowView();
}

void AssetCollectionView::goBack()
{
    int i = firstSelectedIndex();
    if (i == 0)
        return;
    if (i > 0) {
        // The node itself moves, so the photo's place and turn inside the
        // item, its undo angle, its base size and its opacity go with it.
        const std::shared_ptr<SlideCarrierView>& view = m_nodes[size_t(i)]->rootView();
        addSubview(view, Ordering::Below, m_nodes.front()->rootView().get());
        std::rotate(m_nodes.begin(), m_nodes.begin() + i, m_nodes.begin() + i + 1);
        if (size_t(i) < m_nodesShadow.size()) {
            const std::shared_ptr<Layer>& shadow = m_nodesShadow[size_t(i)]->rootView()->getShadowLayer();
            shadow->removeFromSuperlayer();
            m_rootLayer->insertSublayerBelow(shadow, view->layer().get());
            std::rotate(m_nodesShadow.begin(), m_nodesShadow.begin() + i, m_nodesShadow.begin() + i + 1);
        }
    }
    LayoutShadowView();
}

void AssetCollectionView::goFront()
{
    int i = firstSelectedIndex();
    int n = int(m_nodes.size());
    if (i >= 0 && i < n - 1) {
        const std::shared_ptr<SlideCarrierView>& view = m_nodes[size_t(i)]->rootView();
        addSubview(view, Ordering::Above, m_nodes.back()->rootView().get());
        std::rotate(m_nodes.begin() + i, m_nodes.begin() + i + 1, m_nodes.end());
        if (size_t(i) < m_nodesShadow.size()) {
            const std::shared_ptr<Layer>& shadow = m_nodesShadow[size_t(i)]->rootView()->getShadowLayer();
            shadow->removeFromSuperlayer();
            m_rootLayer->insertSublayerBelow(shadow, view->layer().get());
            std::rotate(m_nodesShadow.begin() + i, m_nodesShadow.begin() + i + 1, m_nodesShadow.end());
        }
    }
    LayoutShadowView();
}

void AssetCollectionView::removeNodeAndTwinAtIndex(size_t index)
{
    if (index >= m_nodes.size())
        return;
    removeNodeForAssetAtIndex(index);
    removeShadowNodeAtIndex(index);
    // The fill's set names cells by their index in nodes: the removed cell
    // goes, and the cells after it move down one place with their items.
    std::set<int> cells;
    for (int cell : m_page.randomfillset) {
        if (cell < int(index))
            cells.insert(cell);
        else if (cell > int(index))
            cells.insert(cell - 1);
    }
    m_page.randomfillset = std::move(cells);
}

void AssetCollectionView::deleteShape()
{
    int i = firstSelectedIndex();
    if (i < 0)
        return;
    int layout = layoutValue();
    bool wasText = m_nodes[size_t(i)]->rootView()->isText();
    bool aligned = hasLiveDivision();
    size_t cell = 0;
    for (int k = 0; k < i; ++k) {
        if (!m_nodes[size_t(k)]->rootView()->isText())
            ++cell;
    }
    removeNodeAndTwinAtIndex(size_t(i));
    m_page.nTotalView = std::max(0, m_page.nTotalView - 1);
    if (!wasText && (layout == layoutvalue::kClassic || layout == layoutvalue::kFocus)) {
        if (aligned) {
            closeCell(cell);
        } else {
            // Lists that no longer match the items cannot say which cell
            // was this item's: the division is cut afresh for the items
            // left, so that every item has a cell again.
            m_page.rectArray.clear();
            m_page.cgpath.clear();
            m_page.cgbigrect.clear();
            m_page.divRects.clear();
            m_page.changeType = 1;
            layoutSubviews();
        }
    }
    clearDividerHover();
    if (m_nodes.empty()) {
        switch (layout) {
        case layoutvalue::kCircular:
            m_page.circularRects.clear();
            break;
        case layoutvalue::kGrid:
            m_page.gridRects.clear();
            break;
        case layoutvalue::kHeart:
            m_page.heartRects.clear();
            break;
        case layoutvalue::kClassic:
            m_page.irrigularRects.clear();
            break;
        default:
            break;
        }
        m_page.randomfillset.clear();
    }
}

}
