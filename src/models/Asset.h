#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "models/ObserverList.h"
#include "platform/graphics/Image.h"

namespace montrelle {

// One photo of a folder: its file and, once loaded, its thumbnail. An asset
// made with an empty URL stands for an empty photo slot or a text item.
// Shared between the folder model and the page items that show it. The URL
// is the file's absolute path.
class Asset : public std::enable_shared_from_this<Asset> {
public:
    // The longer side of a preview, in pixels.
    static constexpr int kPreviewSize = 160;

    explicit Asset(std::string url);
    virtual ~Asset() = default;

    // The file extensions whose files become assets of this kind; none for
    // a plain asset.
    static const std::vector<std::string>& fileTypes();

    const std::string& url() const { return m_url; }
    void setURL(std::string url) { m_url = std::move(url); }
    // The last component of the path.
    std::string filename() const;
    // What kind of file this is, in words; "(Unrecognized file type)" when
    // the extension tells nothing.
    std::string localizedTypeDescription() const;

    using Date = std::chrono::system_clock::time_point;
    const Date& dateLastUpdated() const { return m_dateLastUpdated; }
    void setDateLastUpdated(Date date) { m_dateLastUpdated = date; }

    // Read from the file on first use; a file of 0 bytes is read again on
    // every call, as is one that could not be read.
    uint64_t fileSize();
    void setFileSize(uint64_t size) { m_fileSize = size; }

    const Image& previewImage() const { return m_previewImage; }
    // Stores the image and tells the observers; main thread only.
    void setPreviewImage(Image image);
    // Loads the thumbnail on the thumbnail threads and stores it on the
    // main thread, unless one is there or on its way. The asset must be
    // held by a std::shared_ptr; an asset gone by then is left alone.
    void requestPreviewImage();
    bool isLoadingPreview() const { return m_previewRequested; }

    bool isSelected() const { return m_isSelected; }
    void setIsSelected(bool selected) { m_isSelected = selected; }

    // A plain asset knows nothing of its file: both answer false.
    virtual bool loadMetadata() { return false; }
    // Makes the thumbnail on the calling thread and hands it to the main
    // thread; answers whether one was made.
    virtual bool loadPreviewImage();

    // Observers of "previewImage", called after each change.
    using Observer = std::function<void(Asset&)>;
    uint64_t addPreviewImageObserver(Observer observer) { return m_observers.add(std::move(observer)); }
    void removePreviewImageObserver(uint64_t token) { m_observers.remove(token); }

private:
    std::string m_url;
    Date m_dateLastUpdated;
    uint64_t m_fileSize = 0;
    Image m_previewImage;
    bool m_isSelected = false;
    bool m_previewRequested = false;
    ObserverList<Asset&> m_observers;
};

}
