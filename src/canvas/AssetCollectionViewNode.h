#pragma once

#include <cstdint>
#include <memory>

namespace montrelle {

class Asset;
class SlideCarrierView;
class SlideImageView;

// One item of the page: links a photo of the folder model to the item view
// that shows it. A decoration node has no photo; of its item view only the
// shadow layer is used, as the item's border and drop shadow.
class AssetCollectionViewNode {
public:
    // The size an item view is made at, before any layout places it.
    static constexpr double kItemWidth = 160;
    static constexpr double kItemHeight = 120;

    AssetCollectionViewNode();
    ~AssetCollectionViewNode();

    AssetCollectionViewNode(const AssetCollectionViewNode&) = delete;
    AssetCollectionViewNode& operator=(const AssetCollectionViewNode&) = delete;

    // Makes the item view with its photo view, once.
    void loadUIFromNib();
    // The item view, made on first use.
    const std::shared_ptr<SlideCarrierView>& rootView();
    SlideImageView* imageView() const { return m_imageView; }

    // The item view's asset: the node keeps none of its own.
    const std::shared_ptr<Asset>& asset() const;
    // Shows the photo's preview, or asks for it, and hands the photo to the
    // item view. The photo view then follows the preview of whatever asset
    // the item has, this one or one a new path or a swap gives it later: a
    // preview set later, by the background load or by the fill, shows there
    // too, unless the photo view already shows the photo's own file at full
    // size.
    void setAsset(std::shared_ptr<Asset> asset);

    // Asks the item view and keeps the answer.
    bool getSelected();
    // Only the node's copy: the item view is not told.
    void setSelected(bool selected) { m_isSelected = selected; }

    // Tells the item apart from every other for as long as the process
    // runs, whatever its place on the page; an item put back by undo takes
    // its old identity again.
    uint64_t identity() const { return m_identity; }
    void setIdentity(uint64_t identity) { m_identity = identity; }

private:
    void showPreview(const Asset& asset);
    // Moves the preview observer from the item's previous asset to its
    // present one.
    void assetChanged(const std::shared_ptr<Asset>& previous);

    uint64_t m_previewObserver = 0;
    std::shared_ptr<SlideCarrierView> m_rootView;
    SlideImageView* m_imageView = nullptr;
    bool m_isSelected = false;
    uint64_t m_identity;
};

}
