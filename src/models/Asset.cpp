#include "models/Asset.h"

#include "platform/graphics/ImageFile.h"
#include "platform/core/Log.h"
#include "platform/core/MainThread.h"
#include "platform/core/Thread.h"

namespace montrelle {

Asset::Asset(std::string url)
    : m_url(std::move(url))
{
}

void Asset::setPreviewImage(Image image)
{
    m_previewImage = std::move(image);
    m_observers.notify(*this);
}

void Asset::requestPreviewImage()
{
    if (m_previewImage || m_previewRequested || m_url.empty())
        return;
    m_previewRequested = true;
    std::weak_ptr<Asset> weak = weak_from_this();
    std::string path = m_url;
    auto started = Thread::detach("asset-preview", [weak, path] {
        auto loaded = ImageFile::loadThumbnail(path, kPreviewSize);
        Image image;
        if (loaded)
            image = Image::fromBitmap(loaded.value());
        else
            logWarning("preview of " + path + ": " + loaded.error().message);
        MainThread::post([weak, image] {
            if (auto asset = weak.lock()) {
                asset->m_previewRequested = false;
                if (image)
                    asset->setPreviewImage(image);
            }
        });
    });
    if (!started) {
        logWarning("preview of " + path + ": " + started.error().message);
        m_previewRequested = false;
    }
}

}
