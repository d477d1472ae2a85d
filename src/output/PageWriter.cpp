#include "output/PageWriter.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "output/ImageFileWriter.h"
#include "output/PageRenderer.h"
#include "platform/core/HeapMemory.h"
#include "platform/core/ProgressIndicator.h"
#include "platform/core/Thread.h"
#include "platform/graphics/ImageFile.h"
#include "platform/graphics/JpegFile.h"

namespace montrelle {

namespace {

// Past this many pixels a page written as JPEG is drawn and encoded a band
// at a time, in two bands at least: a whole page of twelve thousand pixels
// a side would hold half a gigabyte, and even a page of a few thousand a
// side held all its photos at once, their memory and the page's fresh
// pages costing more than drawing the items across a band's edge twice.
// Below it the page is drawn whole, which draws each item once.
constexpr int64_t kPixelsForBands = 24'000'000;
// At most about this many pixels a band.
constexpr int64_t kPixelsABand = 32'000'000;

// The render's progress with one step more, the writing: the bar stays up
// (and the windows painted) until the file is written, not only until the
// page is drawn.
class RenderThenWrite final : public ProgressIndicator {
public:
    explicit RenderThenWrite(ProgressIndicator* target)
        : m_target(target)
    {
    }
    void setMaxValue(double value) override
    {
        m_max = value;
        m_target->setMaxValue(value + 1);
    }
    void setDoubleValue(double value) override { m_target->setDoubleValue(std::min(value, m_max)); }
    // How far the writing is, 0 to 1.
    void writing(double done) { m_target->setDoubleValue(m_max + done); }

private:
    ProgressIndicator* m_target;
    double m_max = 1;
};

// How often the main thread turns to the windows while the page is written.
constexpr auto kTurn = std::chrono::milliseconds(20);

// Writes the page on a thread of its own, the main thread meanwhile telling
// the progress, which keeps the windows painted: encoding a page of a
// hundred megapixels as PNG took ten seconds, the window frozen all along.
ErrorOr<void> writeAside(Bitmap page, const std::string& path, const OutputFormat& format, RenderThenWrite* progress)
{
    struct Shared {
        std::mutex lock;
        std::condition_variable ended;
        bool done = false;
        ErrorOr<void> result;
        // Handed over whole: the writer lays a JPEG on its backdrop in
        // place only when it holds the page's one copy.
        Bitmap page;
    };
    auto shared = std::make_shared<Shared>();
    shared->page = std::move(page);
    auto write = [shared, path, format] {
        ErrorOr<void> result = saveImage3(std::move(shared->page), path, format);
        std::lock_guard lock(shared->lock);
        shared->result = std::move(result);
        shared->done = true;
        shared->ended.notify_all();
    };
    if (!progress || !Thread::detach("page-write", write))
        write();
    std::unique_lock lock(shared->lock);
    while (!shared->done) {
        if (shared->ended.wait_for(lock, kTurn, [&] { return shared->done; }))
            break;
        lock.unlock();
        progress->writing(0.5);
        lock.lock();
    }
    ErrorOr<void> result = std::move(shared->result);
    lock.unlock();
    if (progress)
        progress->writing(1);
    return result;
}

ErrorOr<void> writeInBands(const PageState& page, Size outputSize, const std::string& path,
    const OutputFormat& format, ProgressIndicator* progress, UndrawnPictures* undrawn)
{
    auto bands = MONTRELLE_TRY(PageBands::prepare(page, outputSize, progress, undrawn));
    constexpr int kJoint = JpegFile::StripWriter::kRowsPerStrip;
    int64_t pixels = int64_t(bands->width()) * bands->height();
    int64_t count = std::max<int64_t>(2, (pixels + kPixelsABand - 1) / kPixelsABand);
    int rows = int((bands->height() + count - 1) / count + kJoint - 1) / kJoint * kJoint;
    Backdrop backdrop;
    return ImageFile::writeJPEGInBands(
        path, bands->width(), bands->height(), std::clamp(double(format.nQuality), 0.0, 1.0),
        [&](int top) { return bands->draw(top, std::min(rows, bands->height() - top)); },
        [&backdrop](uint32_t* row, int width) { backdrop.layRow(row, width); });
}

}

ErrorOr<void> writePage(const PageState& page, Size outputSize, const std::string& path,
    const OutputFormat& format, ProgressIndicator* progress, UndrawnPictures* undrawn)
{
    ErrorOr<void> written = {};
    if (format.nFormat == 0 && outputSize.width * outputSize.height >= double(kPixelsForBands)) {
        written = writeInBands(page, outputSize, path, format, progress, undrawn);
    } else {
        std::optional<RenderThenWrite> writing;
        if (progress)
            writing.emplace(progress);
        auto drawn = MONTRELLE_TRY(creatDestImage(page, outputSize, writing ? &*writing : nullptr, undrawn));
        written = writeAside(std::move(drawn), path, format, writing ? &*writing : nullptr);
    }
    HeapMemory::giveBackFreed();
    return written;
}

}
