#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "models/ObserverList.h"
#include "platform/graphics/Image.h"

namespace montrelle {

// One photo of a folder: its file and, once loaded, its thumbnail. An asset
// made with an empty URL stands for an empty photo slot or a text item.
// Shared between the folder model and the page items that show it.
class Asset : public std::enable_shared_from_this<Asset> {
public:
    // The longer side of a preview, in pixels.
    static constexpr int kPreviewSize = 160;

    explicit Asset(std::string url);

    const std::string& url() const { return m_url; }

    const Image& previewImage() const { return m_previewImage; }
    // Stores the image and tells the observers; main thread only.
    void setPreviewImage(Image image);
    // Loads the thumbnail on a thread of its own and stores it on the main
    // thread, unless one is there or on its way. The asset must be held by a
    // std::shared_ptr; an asset gone by then is left alone.
    void requestPreviewImage();
    bool isLoadingPreview() const { return m_previewRequested; }

    bool isSelected() const { return m_isSelected; }
    void setIsSelected(bool selected) { m_isSelected = selected; }

    // Observers of "previewImage", called after each change.
    using Observer = std::function<void(Asset&)>;
    uint64_t addPreviewImageObserver(Observer observer) { return m_observers.add(std::move(observer)); }
    void removePreviewImageObserver(uint64_t token) { m_observers.remove(token); }

private:
    std::string m_url;
    Image m_previewImage;
    bool m_isSelected = false;
    bool m_previewRequested = false;
    ObserverList<Asset&> m_observers;
};

}
