#include "canvas/AssetCollectionViewNode.h"

#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "models/Asset.h"

namespace montrelle {

namespace {

// Main thread only, as every node is.
uint64_t s_lastIdentity = 0;

}

AssetCollectionViewNode::AssetCollectionViewNode()
    : m_identity(++s_lastIdentity)
{
}

AssetCollectionViewNode::~AssetCollectionViewNode()
{
    setAsset(nullptr);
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
    m_imageView = photo.get();
    m_rootView = std::move(item);
}

const std::shared_ptr<SlideCarrierView>& AssetCollectionViewNode::rootView()
{
    if (!m_rootView)
        loadUIFromNib();
    return m_rootView;
}

void AssetCollectionViewNode::setAsset(std::shared_ptr<Asset> asset)
{
    if (asset == m_asset)
        return;
    if (m_asset)
        m_asset->removePreviewImageObserver(m_previewObserver);
    m_asset = std::move(asset);
    if (!m_imageView)
        loadUIFromNib();
    if (m_asset) {
        m_previewObserver = m_asset->addPreviewImageObserver([this](Asset& changed) { showPreview(changed); });
        if (m_asset->previewImage())
            m_imageView->setImage(m_asset->previewImage());
        else
            m_asset->requestPreviewImage();
    }
    m_rootView->setAsset(m_asset);
}

void AssetCollectionViewNode::showPreview(const Asset& asset)
{
    const Image& preview = asset.previewImage();
    if (!preview || !m_imageView)
        return;
    // A shuffle, swap or restacking moves pictures and paths between photo
    // views and leaves the assets where they were: a preview of a file this
    // view no longer names belongs to another item now.
    if (!asset.url().empty() && m_imageView->getImagepath() != asset.url())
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
