#pragma once

#include <memory>
#include <string>
#include <vector>

#include "editor/PageCanvas.h"

namespace montrelle {

class AssetCollectionView;
class CanvasContainer;
class CanvasEditor;
class CanvasItem;

// The page canvas of a document window, as the editor controller and the
// document drive it. Every operation is the canvas's own; this only gives
// the editor its view of the canvas and of the items on it.
class AssetCollectionViewCanvas final : public PageCanvas {
public:
    static constexpr Rect kInitialFrame { { 0, 0 }, { 800, 600 } };

    AssetCollectionViewCanvas();
    ~AssetCollectionViewCanvas() override;

    AssetCollectionView* assetCollectionView() override { return m_acv.get(); }
    void setbvc(CanvasEditor* bvc) override;
    void setsacv(CanvasContainer* sacv) override;

    View& view() override;
    void reloadData() override;
    std::set<int>& randomfillset() override;
    void setNnewdocument(int value) override;
    int nRow() const override;
    void setNRow(int rows) override;
    int nCol() const override;
    void setNCol(int columns) override;
    int nTotalView() const override;
    void setNTotalView(int total) override;
    void setChangeType(int type) override;
    void setModeType(int type) override { m_modeType = type; }
    void setTemplateChooseMode(bool on) override;
    void insertEmptyNodeToAssetAtIndex(int index) override;
    void setImages(const std::vector<std::string>& paths) override;
    void addAssetCollectionViewNode() override;
    void layoutSubviews() override;
    void chagePlace() override;
    void LayoutShadowView() override;
    void getScatterRects() override;
    int nodeCount() const override;
    PageItem& node(int index) override;
    PageSettings pageSettings() const override;
    void setPageSettings(const PageSettings& settings) override;

private:
    std::shared_ptr<AssetCollectionView> m_acv;
    // One view per node, rebound to the node at the same index on use.
    std::vector<std::unique_ptr<CanvasItem>> m_items;
    int m_modeType = 0;
};

}
