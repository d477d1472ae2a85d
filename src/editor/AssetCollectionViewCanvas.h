#pragma once

#include <memory>
#include <string>
#include <vector>

#include "editor/PageCanvas.h"
#include "layout/LayoutCanvas.h"

namespace montrelle {

class AssetCollectionView;
class AssetCollectionViewNode;
class CanvasContainer;
class CanvasEditor;
class CanvasItem;

// The page canvas of a document window, as the editor controller and the
// document drive it and as the layout pass sees it. Until the canvas makes
// its own item insertion and layout pass, the empty slots of a template or a
// restored page are made here, and the layout engine is connected here.
class AssetCollectionViewCanvas final : public PageCanvas, public LayoutCanvas {
public:
    static constexpr Rect kInitialFrame { { 0, 0 }, { 800, 600 } };

    AssetCollectionViewCanvas();
    ~AssetCollectionViewCanvas() override;

    AssetCollectionView* assetCollectionView() override { return m_acv.get(); }
    void setbvc(CanvasEditor* bvc) override;
    void setsacv(CanvasContainer* sacv) override;

    // Both views of the canvas.
    View& view() override;
    int nodeCount() const override;
    int nRow() const override;
    int nCol() const override;
    int nTotalView() const override;
    void LayoutShadowView() override;

    // PageCanvas
    void reloadData() override;
    std::set<int>& randomfillset() override;
    void setNnewdocument(int value) override;
    void setNRow(int rows) override;
    void setNCol(int columns) override;
    void setNTotalView(int total) override;
    void setChangeType(int type) override;
    void setModeType(int type) override { m_modeType = type; }
    void setTemplateChooseMode(bool on) override;
    void insertEmptyNodeToAssetAtIndex(int index) override;
    void setImages(const std::vector<std::string>& paths) override;
    void addAssetCollectionViewNode() override;
    void layoutSubviews() override;
    void chagePlace() override;
    void getScatterRects() override;
    PageItem& node(int index) override;
    PageSettings pageSettings() const override;
    void setPageSettings(const PageSettings& settings) override;

    // LayoutCanvas
    LayoutItemView& itemView(int node) override;
    LayoutPhotoView& photoView(int node) override;
    std::vector<LayoutItemView*> animatorsForArrangedSubviews() override;
    int nPlace() const override;
    Rect padrect() const override;
    int changeType() const override;
    std::vector<std::string>& rectArray() override;
    std::vector<std::string>& cgpath() override;
    std::vector<std::string>& cgbigrect() override;
    std::vector<std::string>& scatterRects() override;
    std::vector<std::string>& gridRects() override;
    void clearDivRects() override;
    void appendDivRect(const std::string& rect) override;
    int divRectCount() const override;
    std::string divRect(int index) const override;

private:
    CanvasItem& item(int index);

    std::shared_ptr<AssetCollectionView> m_acv;
    // One stand-in per node, rebound to the node at the same index on use.
    std::vector<std::unique_ptr<CanvasItem>> m_items;
    int m_modeType = 0;
};

}
