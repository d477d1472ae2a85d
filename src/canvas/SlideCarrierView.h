#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/gui/Layer.h"
#include "platform/gui/TextLayer.h"
#include "layout/LayoutItemView.h"
#include "platform/gui/View.h"
#include "canvas/TextAttributes.h"

namespace montrelle {

class Asset;
class SlideImageView;
class CanvasContainer;

// The view of one item of the page: a photo item, an empty photo slot or a
// text item. It shows its photo through its photo view and its text through
// a text layer, carries the selection, frame, drag-frame, placeholder and
// shadow overlays (all hidden until other code shows them), stores the text
// attributes, and hands its mouse events up to the page canvas.
class SlideCarrierView : public View, public LayoutItemView {
public:
    explicit SlideCarrierView(const Rect& frame);
    ~SlideCarrierView() override;

    // The item as the layout pass moves it.
    View& view() override { return *this; }

    // Builds the overlay layers at the view's present size.
    void awakeFromNib();

    void setsacv(CanvasContainer* sacv) { m_sacv = sacv; }
    CanvasContainer* sacv() const { return m_sacv; }

    // The item's photo: its file (the asset's URL, which the photo view's
    // getImagepath reads and nothing else keeps) and its thumbnail.
    const std::shared_ptr<Asset>& asset() const { return m_asset; }
    void setAsset(std::shared_ptr<Asset> asset);
    // Told after each change of the asset, with the one before.
    using AssetObserver = std::function<void(const std::shared_ptr<Asset>& previous)>;
    void setAssetObserver(AssetObserver observer) { m_assetObserver = std::move(observer); }

    SlideImageView* imageView() const { return m_imageView.get(); }
    // Puts the photo view into this view, below the overlay layers.
    void setImageView(std::shared_ptr<SlideImageView> imageView);

    // The overlays; none before awakeFromNib.
    const std::shared_ptr<Layer>& getRootLayer() const { return layer(); }
    const std::shared_ptr<Layer>& getLayer() const { return m_outlineLayer; }
    const std::shared_ptr<Layer>& getFrameLayer() const { return m_frameLayer; }
    const std::shared_ptr<Layer>& getdragframeLayer() const { return m_dragframeLayer; }
    const std::shared_ptr<Layer>& getbackgroundLayer() const { return m_backgroundLayer; }
    const std::shared_ptr<Layer>& getShadowLayer() const { return m_shadowLayer; }
    const std::shared_ptr<TextLayer>& getTextLayer() const { return m_textLayer; }

    // Flags and sizes: plain stores.
    bool isText() const override { return m_isText; }
    void setIsText(bool isText) { m_isText = isText; }
    bool getSelected() const { return m_isSelected; }
    void setSelected(bool selected) { m_isSelected = selected; }
    bool isDoubleClick() const { return m_isDoubleClick; }
    void setDoubleClick(bool doubleClick) { m_isDoubleClick = doubleClick; }
    bool isWantShadowChange() const { return m_isWantShadowChange; }
    void setShadowChange(bool want) { m_isWantShadowChange = want; }
    Size selectedsize() const { return m_selectedsize; }
    void setSelectedsize(Size size) { m_selectedsize = size; }

    // The text attributes, one value; upDateTextLayer shows them.
    const TextAttributes& textAttributes() const { return m_text; }
    void setTextAttributes(TextAttributes text) { m_text = std::move(text); }
    // The text as edited in the text panel; only kept.
    const std::string& tsarray() const { return m_tsarray; }
    void setTsarray(std::string text) { m_tsarray = std::move(text); }

    void upDateTextLayer();
    // Takes the other item's text state; not its selection, asset or photo.
    void upDateWithOther(const SlideCarrierView& other);

    void mouseDown(const Event& event) override;
    void rightMouseDown(const Event& event) override;

private:
    CanvasContainer* m_sacv = nullptr;
    std::shared_ptr<SlideImageView> m_imageView;
    std::shared_ptr<Asset> m_asset;
    AssetObserver m_assetObserver;
    bool m_isText = false;

    std::shared_ptr<Layer> m_outlineLayer;
    std::shared_ptr<Layer> m_frameLayer;
    std::shared_ptr<Layer> m_dragframeLayer;
    std::shared_ptr<Layer> m_backgroundLayer;
    std::shared_ptr<Layer> m_shadowLayer;
    std::shared_ptr<TextLayer> m_textLayer;

    TextAttributes m_text;
    std::string m_tsarray;
    bool m_isDoubleClick = false;
    bool m_isSelected = false;
    bool m_isWantShadowChange = true;
    Size m_selectedsize;
};

}
