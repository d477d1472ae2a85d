/*
 * Presents a shared AssetCollectionView as the PageCanvas that the editor controller and the
 * document use. Almost every override forwards straight to the canvas with no state of its own.
 * The exceptions are the mode type, which is only stored here, and node(), which hands out pooled
 * CanvasItem adapters, one per node index, rebound on each call. The canvas is made by the
 * constructor and lives as long as this wrapper or any other holder of its shared pointer.
 */
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "canvas/AssetCollectionView.h"
#include "editor/PageCanvas.h"

namespace montrelle {

class CanvasItem;

// The page canvas of a document window, as the editor controller and the
// document drive it. Every operation is the canvas's own; this only gives
// the editor its view of the canvas and of the items on it.
class AssetCollectionViewCanvas final : public PageCanvas {
public:
    // The canvas's frame when it is made: 800 by 600 at the origin, before any fitting to a
    // window.
    static constexpr Rect kInitialFrame { { 0, 0 }, { 800, 600 } };

    AssetCollectionViewCanvas();
    ~AssetCollectionViewCanvas() override;

    AssetCollectionView* assetCollectionView() override { return m_acv.get(); }
    void setbvc(CanvasEditor* bvc) override { m_acv->setbvc(bvc); }
    void setsacv(CanvasContainer* sacv) override { m_acv->setsacv(sacv); }

    View& view() override { return *m_acv; }
    void reloadData() override { m_acv->reloadData(); }
    std::set<int>& randomfillset() override { return m_acv->randomfillset(); }
    void setNnewdocument(int value) override { m_acv->setNnewdocument(value); }
    int nRow() const override { return m_acv->nRow(); }
    void setNRow(int rows) override { m_acv->setNRow(rows); }
    int nCol() const override { return m_acv->nCol(); }
    void setNCol(int columns) override { m_acv->setNCol(columns); }
    Size acvOriginSize() const override { return m_acv->acvOriginSize(); }
    void setAcvOriginSize(Size size) override { m_acv->setAcvOriginSize(size); }
    int nTotalView() const override { return m_acv->nTotalView(); }
    void setNTotalView(int total) override { m_acv->setNTotalView(total); }
    void setChangeType(int type) override { m_acv->setChangeType(type); }
    int layoutValue() const override { return m_acv->layoutValue(); }
    void setLayoutValue(int layout) override { m_acv->setLayoutValue(layout); }
    // Kept in m_modeType and never passed to the canvas.
    void setModeType(int type) override { m_modeType = type; }
    void setTemplateChooseMode(bool on) override { m_acv->setTemplateChooseMode(on); }
    // A negative index is clamped to 0 before the conversion to size_t, so -3 inserts at the front
    // instead of wrapping to a huge index.
    void insertEmptyNodeToAssetAtIndex(int index) override { m_acv->insertEmptyNodeToAssetAtIndex(size_t(std::max(index, 0))); }
    void insertEmptyNodes(size_t count) override { m_acv->insertEmptyNodes(count); }
    void setImages(const std::vector<std::string>& paths) override { m_acv->setImages(paths); }
    void addAssetCollectionViewNode() override { m_acv->addAssetCollectionViewNode(); }
    void afterFill(std::function<void()> then) override { m_acv->afterFill(std::move(then)); }
    void layoutSubviews() override { m_acv->layoutSubviews(); }
    void layoutAfresh() override { m_acv->layoutAfresh(); }
    void chagePlace() override { m_acv->chagePlace(); }
    void LayoutShadowView() override { m_acv->LayoutShadowView(); }
    void getScatterRects() override { m_acv->getScatterRects(); }
    void recoverDivision() override { m_acv->recoverDivision(); }
    // The nodes vector's size, narrowed to int.
    int nodeCount() const override { return int(m_acv->nodes().size()); }
    PageItem& node(int index) override;
    PageAppearance appearance() const override { return m_acv->appearance(); }
    // Overwrites the canvas's appearance in place through the reference that appearance() returns.
    void setAppearance(const PageAppearance& appearance) override { m_acv->appearance() = appearance; }

private:
    // Created in the constructor; assetCollectionView() and view() hand out the canvas itself
    // without passing on ownership.
    std::shared_ptr<AssetCollectionView> m_acv;
    // One view per node, rebound to the node at the same index on use.
    std::vector<std::unique_ptr<CanvasItem>> m_items;
    // Written only by setModeType; starts at 0.
    int m_modeType = 0;
};

}
