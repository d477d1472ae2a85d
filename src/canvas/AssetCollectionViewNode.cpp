/*
 * Ties one page item to an asset's preview image. The item view is made on first use; setAsset
 * hands the asset to it, and the view's asset observer calls assetChanged, which moves the preview
 * subscription from the previous asset to the present one. Later previews go through showPreview
 * into the photo view. Each node gets a process-wide identity from an atomic counter.
 */
#include "canvas/AssetCollectionViewNode.h"

#include <atomic>

#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "models/Asset.h"

namespace montrelle {

namespace {

// The nodes of the page an export draws are made on the export's thread,
// while the window makes its own.
std::atomic<uint64_t> s_lastIdentity = 0;

}

// Pre-increment from zero, so the first node gets 1 and identities made on different threads never
// repeat.
AssetCollectionViewNode::AssetCollectionViewNode()
    : m_identity(++s_lastIdentity)
{
}

AssetCollectionViewNode::~AssetCollectionViewNode()
{
    // A node whose view was never made has no asset or observer to undo.
    if (!m_rootView)
        return;
    // The asset is cleared while the observer is still set, and only then is the observer removed,
    // because it holds this node by raw pointer.
    setAsset(nullptr);
    m_rootView->setAssetObserver(nullptr);
}

void AssetCollectionViewNode::loadUIFromNib()
{
    if (m_rootView)
        return;
    Rect frame { 0, 0, kItemWidth, kItemHeight };
    auto item = std::make_shared<SlideCarrierView>(frame);
    auto photo = std::make_shared<SlideImageView>(frame);
    item->setImageView(photo);
    item->awakeFromNib();
    photo->awakeFromNib();
    // Captures this: the destructor clears it, so the view cannot call a destroyed node.
    item->setAssetObserver([this](const std::shared_ptr<Asset>& previous) { assetChanged(previous); });
    m_imageView = photo.get();
    m_rootView = std::move(item);
}

const std::shared_ptr<SlideCarrierView>& AssetCollectionViewNode::rootView()
{
    if (!m_rootView)
        loadUIFromNib();
    return m_rootView;
}

const std::shared_ptr<Asset>& AssetCollectionViewNode::asset() const
{
    static const std::shared_ptr<Asset> none;
    return m_rootView ? m_rootView->asset() : none;
}

void AssetCollectionViewNode::setAsset(std::shared_ptr<Asset> asset)
{
    if (!m_rootView)
        loadUIFromNib();
    // The same asset again returns early, so no second preview request is made.
    if (asset == m_rootView->asset())
        return;
    m_rootView->setAsset(asset);
    if (asset) {
        if (asset->previewImage())
            m_imageView->setImage(asset->previewImage());
        else
            asset->requestPreviewImage();
    }
}

void AssetCollectionViewNode::assetChanged(const std::shared_ptr<Asset>& previous)
{
    if (previous)
        previous->removePreviewImageObserver(m_previewObserver);
    // Zero marks that no preview observer is registered.
    m_previewObserver = 0;
    if (const std::shared_ptr<Asset>& present = asset())
        m_previewObserver = present->addPreviewImageObserver([this](Asset& changed) { showPreview(changed); });
}

void AssetCollectionViewNode::showPreview(const Asset& asset)
{
    const Image& preview = asset.previewImage();
    if (!preview || !m_imageView)
        return;
    const Image& shown = m_imageView->image();
    // A thumbnail must not replace the full picture of the same file.
    if (!asset.url().empty() && shown && shown.path() == asset.url())
        return;
    m_imageView->setImage(preview);
}

bool AssetCollectionViewNode::getSelected()
{
    m_isSelected = rootView()->getSelected();
    return m_isSelected;
}

}
