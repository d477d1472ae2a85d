#include "output/PageWriter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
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
// at a time: a whole page of twelve thousand pixels
// a side would hold half a gigabyte, and even a page of a few thousand a
// side held all its photos at once, their memory and the page's fresh
// pages costing more than drawing the items across a band's edge twice.
// Below it the page is drawn whole, which draws each item once.
constexpr int64_t kPixelsForBands = 24'000'000;
// At most about this many pixels a band, unless the encoder's cores need
// more rows. Every megabyte an export touches for the first time costs the
// system's zeroing and its faults, on a virtual machine as much as decoding
// a megapixel: bands of a quarter of a poster each took more processor
// time in fresh memory than their encoding. A small band is drawn in the
// same few megabytes over and over: a 6400 × 4800 page on two cores held
// 80 MiB at its peak in bands of 4 megapixels, 73.5 in bands of 2, in the
// same processor time.
constexpr int64_t kPixelsABand = 2'000'000;

// The progress of a page drawn on another thread, told to the progress
// shown by the main thread at each of its turns: the window's progress is a
// widget, which only the main thread may touch. The writing is one step
// more, so that the bar stays up (and the windows painted) until the file
// is written, not only until the page is drawn.
class ProgressAside final : public ProgressIndicator {
public:
    void setMaxValue(double value) override { m_max = value; }
    void setDoubleValue(double value) override { m_value = value; }
    // The page is drawn; its writing has begun.
    void drawn() { m_drawn = true; }

    // On the main thread: tells the progress shown where the work stands.
    // Told at every turn, even unchanged, as each is a turn of the windows.
    void tell(ProgressIndicator& shown)
    {
        double max = m_max;
        if (max != m_toldMax) {
            shown.setMaxValue(max + 1);
            m_toldMax = max;
        }
        if (max < 0)
            return;
        shown.setDoubleValue(m_drawn ? max + 0.5 : std::min(double(m_value), max));
    }
    // The file is written, or the page could not be drawn: a page refused
    // before its drawing began has shown no progress, and shows none.
    void tellWritten(ProgressIndicator& shown)
    {
        tell(shown);
        if (m_toldMax >= 0)
            shown.setDoubleValue(m_toldMax + 1);
    }

private:
    std::atomic<double> m_max { -1 };
    std::atomic<double> m_value { 0 };
    std::atomic<bool> m_drawn { false };
    double m_toldMax = -1;
};

// How often the main thread turns to the windows while the page is drawn
// and written.
constexpr auto kTurn = std::chrono::milliseconds(20);

// Runs `work` (the page drawn and written) on a thread of its own, the
// main thread meanwhile telling the progress, which keeps the windows
// painted: drawing a page of two hundred megapixels took seconds, and
// encoding it as PNG ten more, the window frozen all along. The page drawn
// is a page of the export's own, made from the value: nothing the window
// does meanwhile reaches it.
ErrorOr<void> workAside(std::function<ErrorOr<void>(ProgressAside*)> work, ProgressIndicator* progress)
{
    struct Shared {
        std::mutex lock;
        std::condition_variable ended;
        bool done = false;
        ErrorOr<void> result;
        ProgressAside told;
    };
    auto shared = std::make_shared<Shared>();
    ProgressAside* told = progress ? &shared->told : nullptr;
    auto run = [shared, told, work = std::move(work)] {
        ErrorOr<void> result = work(told);
        std::lock_guard lock(shared->lock);
        shared->result = std::move(result);
        shared->done = true;
        shared->ended.notify_all();
    };
    if (!progress || !Thread::detach("page-write", run))
        run();
    std::unique_lock lock(shared->lock);
    while (!shared->done) {
        if (shared->ended.wait_for(lock, kTurn, [&] { return shared->done; }))
            break;
        lock.unlock();
        shared->told.tell(*progress);
        lock.lock();
    }
    ErrorOr<void> result = std::move(shared->result);
    lock.unlock();
    if (progress)
        shared->told.tellWritten(*progress);
    return result;
}

}

int rowsABand(int width)
{
    constexpr int kJoint = JpegFile::StripWriter::kRowsPerStrip;
    // A strip of every band for each core the encoder takes: with fewer,
    // the cores left idle while each band was encoded made a poster's
    // export a fifth slower on eight cores.
    int64_t strips = std::min<int64_t>(8, Thread::usableCores());
    return int(std::max<int64_t>(strips, kPixelsABand / std::max(width, 1) / kJoint)) * kJoint;
}

ErrorOr<void> writeJPEGInBands(const PageState& page, Size outputSize, const std::string& path,
    const OutputFormat& format, int rows, ProgressIndicator* progress, UndrawnPictures* undrawn)
{
    auto bands = MONTRELLE_TRY(PageBands::prepare(page, outputSize, progress, undrawn));
    Backdrop backdrop;
    return ImageFile::writeJPEGInBands(
        path, bands->width(), bands->height(), std::clamp(double(format.nQuality), 0.0, 1.0),
        [&](int top) { return bands->draw(top, std::min(rows, bands->height() - top)); },
        [&backdrop](uint32_t* row, int width) { backdrop.layRow(row, width); });
}

ErrorOr<Bitmap> drawPage(const PageState& page, Size outputSize, ProgressIndicator* progress, UndrawnPictures* undrawn)
{
    UndrawnPictures told;
    Bitmap drawn;
    auto done = workAside(
        [&page, outputSize, &told, &drawn](ProgressAside* aside) -> ErrorOr<void> {
            drawn = MONTRELLE_TRY(creatDestImage(page, outputSize, aside, &told));
            return {};
        },
        progress);
    if (undrawn)
        *undrawn = std::move(told);
    if (done.isError())
        return done.error();
    return drawn;
}

ErrorOr<void> writePage(const PageState& page, Size outputSize, const std::string& path,
    const OutputFormat& format, ProgressIndicator* progress, UndrawnPictures* undrawn)
{
    // What the thread draws and tells is its own until it ends.
    UndrawnPictures told;
    auto written = workAside(
        [&page, outputSize, &path, &format, &told](ProgressAside* aside) -> ErrorOr<void> {
            if (format.nFormat == 0 && outputSize.width * outputSize.height >= double(kPixelsForBands))
                return writeJPEGInBands(page, outputSize, path, format, rowsABand(int(outputSize.width)), aside, &told);
            auto drawn = MONTRELLE_TRY(creatDestImage(page, outputSize, aside, &told));
            if (aside)
                aside->drawn();
            return saveImage3(std::move(drawn), path, format);
        },
        progress);
    if (undrawn)
        *undrawn = std::move(told);
    HeapMemory::giveBackFreed();
    return written;
}

}
