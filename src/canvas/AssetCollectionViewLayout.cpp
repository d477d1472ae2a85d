// Arranging the page's items: the layout canvas behind the view and its grid and scatter places.

#include <memory>
#include <utility>
#include <vector>

#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "layout/LayoutCanvas.h"
#include "layout/LayoutDriver.h"
#include "platform/core/Clock.h"
#include "platform/gui/Layer.h"

namespace montrelle {

// The layout engine sits below the canvas and reaches it only through
// LayoutCanvas; this keeps that interface off the canvas's own API, whose
// animatorsForArrangedSubviews answers item views rather than layout items.
class AssetCollectionView::LayoutSurface final : public LayoutCanvas {
public:
    explicit LayoutSurface(AssetCollectionView& canvas)
        : m_canvas(canvas)
    {
    }

    View& view() override { return m_canvas; }
    int nodeCount() const override { return int(m_canvas.m_nodes.size()); }
    LayoutItemView& itemView(int node) override { return *m_canvas.m_nodes.at(size_t(node))->rootView(); }
    LayoutPhotoView& photoView(int node) override { return *m_canvas.m_nodes.at(size_t(node))->rootView()->imageView(); }
    std::vector<LayoutItemView*> animatorsForArrangedSubviews() override
    {
        auto items = std::as_const(m_canvas).animatorsForArrangedSubviews();
        return { items.begin(), items.end() };
    }

    int nPlace() const override { return m_canvas.m_page.appearance.nPlace; }
    Rect padrect() const override { return m_canvas.m_page.appearance.padrect; }
    int nTotalView() const override { return m_canvas.m_page.nTotalView; }
    int nRow() const override { return m_canvas.m_page.nRow; }
    int nCol() const override { return m_canvas.m_page.nCol; }
    int changeType() const override { return m_canvas.m_page.changeType; }
    int layoutValue() const override { return m_canvas.m_page.layout; }

    std::vector<std::string>& rectArray() override { return m_canvas.m_page.rectArray; }
    std::vector<std::string>& cgpath() override { return m_canvas.m_page.cgpath; }
    std::vector<std::string>& cgbigrect() override { return m_canvas.m_page.cgbigrect; }
    std::vector<std::string>& scatterRects() override { return m_canvas.m_page.scatterRects; }
    std::vector<std::string>& gridRects() override { return m_canvas.m_page.gridRects; }

    void clearDivRects() override { m_canvas.m_page.divRects.clear(); }
    void appendDivRect(const std::string& rect) override { m_canvas.m_page.divRects.push_back(rect); }
    int divRectCount() const override { return int(m_canvas.m_page.divRects.size()); }
    std::string divRect(int index) const override { return m_canvas.m_page.divRects.at(size_t(index)); }

    void LayoutShadowView() override { m_canvas.LayoutShadowView(); }

private:
    AssetCollectionView& m_canvas;
};

LayoutCanvas& AssetCollectionView::layoutCanvas()
{
    if (!m_layoutSurface)
        m_layoutSurface = std::make_shared<LayoutSurface>(*this);
    return *m_layoutSurface;
}

void AssetCollectionView::layoutSubviews()
{
    // A fill still waiting for its pictures would size them for the page
    // as it was: the pass supersedes it.
    dropFill();
    // The pass moves and turns the items through their animators: on screen
    // each glides from where it is seen to its new place, and its border
    // and shadow glide with it.
    double now = Clock::now();
    struct Seen {
        std::weak_ptr<Layer> item;
        Layer::Placement itemAt;
        std::weak_ptr<Layer> decoration;
        Layer::Placement decorationAt;
    };
    std::vector<Seen> seen;
    seen.reserve(m_nodes.size());
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        Seen s;
        s.item = m_nodes[i]->rootView()->layer();
        s.itemAt = m_nodes[i]->rootView()->layer()->presentedPlacement(now);
        if (i < m_nodesShadow.size()) {
            if (const auto& decoration = m_nodesShadow[i]->rootView()->getShadowLayer()) {
                s.decoration = decoration;
                s.decorationAt = decoration->presentedPlacement(now);
            }
        }
        seen.push_back(std::move(s));
    }

    // A pass may cut the page afresh: a divider hovered before it is gone.
    clearDividerHover();
    if (m_layoutPass)
        m_layoutPass(*this);
    else
        LayoutDriver::layoutSubviews(layoutCanvas());

    // A pass that removed or replaced items leaves their layers alone.
    for (const Seen& s : seen) {
        auto item = s.item.lock();
        if (!item)
            continue;
        item->glideFrom(s.itemAt, now);
        if (auto decoration = s.decoration.lock())
            decoration->glideAlong(*item, s.decorationAt, now);
    }
}

void AssetCollectionView::layoutAfresh()
{
    // While the "Free Style" frame list holds the user's arrangement a pass
    // leaves the photos as they are; here every item takes a new size, which
    // its photo must fill again, and the new frames are the arrangement.
    m_page.scatterRects.clear();
    layoutSubviews();
    getScatterRects();
}

void AssetCollectionView::chagePlace()
{
    LayoutDriver::chagePlace(layoutCanvas());
}

void AssetCollectionView::getScatterRects()
{
    LayoutDriver::getScatterRects(layoutCanvas());
}

void AssetCollectionView::clearGridRects()
{
    LayoutDriver::clearGridRects(layoutCanvas());
}

}
