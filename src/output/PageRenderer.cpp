#include "output/PageRenderer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <tuple>
#include <vector>

#include <sys/mman.h>

#include <QImage>
#include <QPainter>

#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "layout/LayoutValue.h"
#include "platform/core/HeapMemory.h"
#include "platform/core/ProgressIndicator.h"
#include "platform/core/Thread.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageFile.h"
#include "platform/graphics/JpegFile.h"
#include "platform/gui/Layer.h"
#include "platform/gui/ShadowPictures.h"
#include "platform/gui/ViewRenderer.h"
#include "platform/qt/BitmapData.h"
#include "platform/qt/PainterContext.h"

namespace montrelle {

namespace {

constexpr const char* kRenderErrorDomain = "montrelle.render";

// The page an output draws: a page of its own made from the value, so that
// nothing of the screen's editing (the divider under the pointer, the
// selection, a photo being moved in its cell) reaches the output, and the
// output never changes what the screen shows.
struct OutputPage {
    explicit OutputPage(PageState state)
    {
        // The page's own layout: the "layout" default belongs to whichever
        // window chose last. A page whose layout tiles it draws no borders.
        if (layoutvalue::tilesThePage(state.page.layout)) {
            state.page.appearance.isBorder = false;
            state.page.appearance.nbordwidth = 2.0f;
        }
        canvas = AssetCollectionView::pageForOutput(state);
    }
    std::unique_ptr<AssetCollectionView> canvas;
};

// The photos of the output's page given decodes at output size. The
// decodes run on worker threads, as many as the process has cores, each
// photo decoded once at about the size it is drawn at (see
// ImageFile::loadNearSize), so that a page of camera photos holds little
// more than the pixels it shows.
class OutputPictures {
public:
    // Decodes every photo now, unless `deferred`: then each waits until
    // showRows asks for the rows its item reaches.
    OutputPictures(OutputPage& page, double scale, ProgressIndicator* progress, bool deferred = false)
        : m_canvas(page.canvas.get())
        , m_deferred(deferred)
        , m_progress(progress)
    {
        // Read now, before the photos: the page's drawing would read it
        // all the same, and an export must know what it goes without.
        if (auto background = page.canvas->undrawnBackgroundPicture())
            m_background = *background;
        for (const auto& node : page.canvas->nodes()) {
            SlideImageView* view = node->imageView();
            if (!view)
                continue;
            const Image& shown = view->image();
            // A file-backed picture would otherwise be decoded while drawing,
            // on this thread. An item whose picture is still being read (a
            // project just opened) has its file named but nothing shown yet:
            // the page exported has its photo all the same.
            std::string path = !shown.path().empty() ? shown.path() : view->getImagepath();
            if (path.empty())
                continue;
            Size drawn = view->frame().size;
            double width = std::ceil(drawn.width * scale);
            double height = std::ceil(drawn.height * scale);
            if (!(width >= 1) || !(height >= 1))
                continue;
            // A picture in memory with the pixels it is drawn with needs none.
            if (shown.path().empty() && shown.pixelSize().width >= width && shown.pixelSize().height >= height)
                continue;
            SlideCarrierView* item = node->rootView().get();
            m_jobs.push_back({ item, view, std::move(path), width, height, reachOnPage(page, *item), Job::Waiting, Rows(), {}, {} });
        }
        if (progress) {
            progress->setMaxValue(double(m_jobs.size() + 1));
            progress->setDoubleValue(0);
        }
        if (deferred)
            return;
        std::vector<Job*> all;
        for (auto& job : m_jobs)
            all.push_back(&job);
        start(std::move(all), Thread::usableCores());
        finish();
        for (auto& job : m_jobs)
            show(job);
    }
    ~OutputPictures()
    {
        endRows();
        // An export given up between bands: the photos being read ahead
        // are not waited for beyond the one each thread has in hand.
        for (auto& decodes : m_running) {
            decodes->stop = true;
            for (auto& worker : decodes->workers)
                worker.join();
            for (Job* job : decodes->jobs)
                job->state = Job::Decoded;
        }
        m_running.clear();
        for (auto& job : m_jobs)
            putBack(job);
    }
    // Deferred: the photos of the items that reach [low, high) of the
    // page's height are shown decoded, those of the items wholly above it
    // are given back (a page drawn top to bottom needs them no more, and
    // the next photos take their memory). The photos of the bands below
    // are decoded on other threads meanwhile, in the order the bands need
    // them, while this band is drawn and written.
    void showRows(double low, double high)
    {
        endRows();
        if (m_heldAtMost == 0)
            m_heldAtMost = mostHeld(high, high - low) + largest();
        std::vector<Job*> wanted;
        for (auto& job : m_jobs) {
            if (job.reach.minY() >= high)
                putBack(job);
            else if (job.state == Job::Waiting && job.reach.maxY() > low)
                wanted.push_back(&job);
        }
        if (!wanted.empty())
            readAhead(std::move(wanted));
        // Only for the band's own: a photo read for a band further down
        // goes on being read while this one is drawn.
        waitFor([low](const Job& job) { return job.reach.maxY() > low; });
        for (auto& job : m_jobs) {
            if (job.state == Job::Decoded && job.reach.maxY() > low)
                show(job);
        }
        readAhead();
        startRows(low, high, false);
        endRows();
    }
    // Deferred, once the band showing [low, high) is drawn: the photos of
    // the items wholly above `low` are given back at once, and the photos
    // below that had no room while it drew take their memory, read while
    // the band is written, as are the rows of the photos shown that the
    // next band, as high, reaches.
    void bandDrawn(double low, double high)
    {
        for (auto& job : m_jobs) {
            if (job.state == Job::Shown && job.reach.minY() >= low)
                putBack(job);
        }
        // Of the photos still shown, the rows no band below reaches: above
        // the first row any item of the same decode still needs. One pass
        // over the items, not one for each: a page of thousands of items
        // sharing a few photos walked millions of pairs a band.
        struct Needed {
            int height;
            int first;
        };
        std::map<Decode, Needed> needed;
        for (const auto& job : m_jobs) {
            if (job.state == Job::Shown && job.rows) {
                int height = job.rows->bitmap().height();
                needed.try_emplace(decodeOf(job), Needed { height, height });
            }
        }
        for (const auto& job : m_jobs) {
            if (job.state == Job::Done)
                continue;
            auto found = needed.find(decodeOf(job));
            if (found == needed.end())
                continue;
            if (auto below = rowsFor(job, found->second.height, -1e300, low))
                found->second.first = std::min(found->second.first, below->first);
        }
        for (auto& job : m_jobs) {
            if (job.state == Job::Shown && job.rows)
                job.rows->giveBack(needed.at(decodeOf(job)).first);
        }
        waitFor([](const Job&) { return false; });
        readAhead();
        startRows(low - (high - low), low, true);
    }
    // The photos to be decoded for the output.
    size_t count() const { return m_jobs.size(); }
    // The pictures that could not be drawn so far, in the page's order.
    UndrawnPictures undrawn() const
    {
        UndrawnPictures undrawn;
        if (!m_background.empty())
            undrawn.push_back(m_background);
        for (const auto& job : m_jobs) {
            if (!job.failure.empty())
                undrawn.push_back(job.failure);
        }
        return undrawn;
    }
    OutputPictures(const OutputPictures&) = delete;
    OutputPictures& operator=(const OutputPictures&) = delete;

private:
    // A photo's decode, its rows read as the bands reach them.
    using Rows = std::shared_ptr<JpegFile::RowDecode>;
    struct Job {
        SlideCarrierView* item;
        SlideImageView* view;
        std::string path;
        double width;
        double height;
        // Where the item may draw, its shadow and border included, in the
        // canvas's coordinates.
        Rect reach;
        uint64_t bytes() const { return uint64_t(width) * uint64_t(height) * 4; }
        // Decoding: in the hands of the worker threads, which touch only
        // `decoded`; every other state belongs to this thread.
        enum State { Waiting, Decoding, Decoded, Shown, Done };
        State state = Waiting;
        ErrorOr<Rows> decoded = Rows();
        // While shown: its rows, read as the bands reach them.
        Rows rows;
        std::string failure;
    };

    // A photo at the size its items draw it. Items that show the same file
    // at the same size share its decode: a page of thousands of items over
    // a few photos reads each photo once, not once an item.
    using Decode = std::tuple<std::string, double, double>;
    static Decode decodeOf(const Job& job) { return { job.path, job.width, job.height }; }

    // Photos being decoded on worker threads, each taking the next read.
    struct Decodes {
        // Opened for their rows to be read band by band, not read whole.
        bool inRows = false;
        std::vector<Job*> jobs;
        // The jobs of each read, the first one's decode given to all.
        std::vector<std::vector<Job*>> reads;
        std::atomic<size_t> next { 0 };
        std::atomic<bool> stop { false };
        std::mutex lock;
        std::condition_variable finished;
        // Under the lock: the reads whose decode is given to their jobs.
        std::vector<char> readDone;
        // This thread's: the reads whose jobs it has taken as decoded.
        std::vector<char> taken;
        size_t left = 0;
        std::vector<JoinedThread> workers;
    };

    // The item's bounding box on the canvas, widened by what the border
    // band and shadow the page gives it may add: too wide only decodes a
    // photo a band early; too narrow, a band that draws the item without
    // it decodes it there and then.
    static Rect reachOnPage(OutputPage& page, SlideCarrierView& item)
    {
        Rect box = item.convertRectToView(item.bounds(), page.canvas.get());
        const auto& look = page.canvas->appearance();
        double margin = 2 + std::abs(double(look.nbordwidth)) + std::hypot(double(look.xoffset), double(look.yoffset));
        if (const auto& shadow = item.getShadowLayer())
            margin += 3 * std::abs(shadow->shadowRadius()) + std::hypot(shadow->shadowOffset().width, shadow->shadowOffset().height);
        return box.inset(-margin, -margin);
    }

    // The most photo memory a band holds, for bands `rows` high from `top`
    // down to the bottom edge.
    uint64_t mostHeld(double top, double rows) const
    {
        uint64_t most = 0;
        for (double high = top; rows > 0 && high > 0; high -= rows) {
            uint64_t held = 0;
            for (const auto& job : m_jobs)
                held += job.reach.maxY() > high - rows && job.reach.minY() < high ? job.bytes() : 0;
            most = std::max(most, held);
        }
        return most;
    }

    // The largest photo: what the photos held may hold past the band
    // holding the most, so that the next row's are read while the rows
    // between are drawn. Held to that band alone, the read of a new row
    // waited for the last photos of the row above to go, and each band
    // first reaching a row waited for its photos.
    uint64_t largest() const
    {
        uint64_t most = 0;
        for (const auto& job : m_jobs)
            most = std::max(most, job.bytes());
        return most;
    }

    // The photos not yet read, in the order the bands below need them,
    // started on every core; only as many as keep the photos' memory
    // within that of the band that holds the most and one photo more: the
    // rest wait for memory given back. Read one band ahead only, the next
    // row of photos was read while the band that first reaches it waited,
    // every core but one idle: with bands of a few megapixels that left a
    // poster's export a quarter slower on two cores than with bands of a
    // quarter page. One set of reads at a time, as each takes every core;
    // the photos `wanted` now are read first in the same set, so that a
    // core they leave is not idle while the band waits for the last.
    void readAhead(std::vector<Job*> wanted = {})
    {
        if (!m_running.empty()) {
            if (!wanted.empty())
                start(std::move(wanted), Thread::usableCores());
            return;
        }
        // Held from now on, and not waiting for a band below.
        for (Job* job : wanted)
            job->state = Job::Decoding;
        uint64_t held = 0;
        std::vector<Job*> waiting;
        for (auto& job : m_jobs) {
            bool holds = job.state == Job::Shown || job.state == Job::Decoding || job.state == Job::Decoded;
            held += holds ? job.bytes() : 0;
            if (job.state == Job::Waiting)
                waiting.push_back(&job);
        }
        // The page counts up from its bottom edge: the highest reach is
        // drawn first.
        std::stable_sort(waiting.begin(), waiting.end(), [](const Job* a, const Job* b) { return a->reach.maxY() > b->reach.maxY(); });
        std::vector<Job*> ahead = std::move(wanted);
        for (Job* job : waiting) {
            // Not one read past a photo needed sooner that has no room.
            if (held + job->bytes() > m_heldAtMost)
                break;
            ahead.push_back(job);
            held += job->bytes();
        }
        if (!ahead.empty())
            start(std::move(ahead), Thread::usableCores());
    }

    void start(std::vector<Job*> jobs, size_t cores)
    {
        auto decodes = std::make_unique<Decodes>();
        decodes->inRows = m_deferred;
        std::vector<Job*> reading;
        std::map<Decode, size_t> readOf;
        size_t decodedBefore = m_decoded;
        for (Job* job : jobs) {
            // Decoded before and still held by an item of an earlier band.
            auto earlier = m_decodedBefore.find(decodeOf(*job));
            if (earlier != m_decodedBefore.end()) {
                if (auto data = earlier->second.lock()) {
                    job->decoded = std::move(data);
                    job->state = Job::Decoded;
                    ++m_decoded;
                    continue;
                }
            }
            job->state = Job::Decoding;
            reading.push_back(job);
            auto [read, first] = readOf.try_emplace(decodeOf(*job), decodes->reads.size());
            if (first)
                decodes->reads.emplace_back();
            decodes->reads[read->second].push_back(job);
        }
        if (m_progress && m_decoded > decodedBefore)
            m_progress->setDoubleValue(double(m_decoded));
        if (reading.empty())
            return;
        decodes->jobs = std::move(reading);
        decodes->readDone.assign(decodes->reads.size(), 0);
        decodes->taken.assign(decodes->reads.size(), 0);
        decodes->left = decodes->reads.size();
        Decodes& d = *decodes;
        auto work = [&d] {
            for (size_t i = d.next++; i < d.reads.size() && !d.stop; i = d.next++) {
                std::vector<Job*>& sharing = d.reads[i];
                const Job& first = *sharing.front();
                // A read that threw would never be counted, and the export
                // waits for every read: it fails like any unreadable photo.
                ErrorOr<Rows> decoded = [&]() -> ErrorOr<Rows> {
                    try {
                        if (d.inRows)
                            return Rows(MONTRELLE_TRY(ImageFile::openNearSize(first.path, first.width, first.height)));
                        return Rows(JpegFile::RowDecode::whole(MONTRELLE_TRY(ImageFile::loadNearSize(first.path, first.width, first.height))));
                    } catch (const std::bad_alloc&) {
                        return Error("PageRenderer", ENOMEM, "There is not enough memory to read " + first.path + ".");
                    }
                }();
                for (Job* job : sharing)
                    job->decoded = decoded;
                std::lock_guard<std::mutex> guard(d.lock);
                d.readDone[i] = 1;
                d.finished.notify_all();
            }
        };
        size_t threads = std::min(d.reads.size(), std::max<size_t>(cores, 1));
        for (size_t t = 0; t < threads; ++t) {
            auto worker = JoinedThread::start("page decodes", work);
            if (worker.isError())
                break;
            d.workers.push_back(std::move(worker.value()));
        }
        // No thread to be had: decoded here, late rather than never.
        if (d.workers.empty())
            work();
        m_running.push_back(std::move(decodes));
    }

    // Waits for the decodes started.
    void finish()
    {
        waitFor([](const Job&) { return true; });
    }

    // Waits for the reads of the jobs `needed` picks, and takes every read
    // done by then as decoded, counting it; the threads of a set whose
    // reads are all taken are joined.
    template<typename Needed>
    void waitFor(const Needed& needed)
    {
        for (auto& decodes : m_running) {
            Decodes& d = *decodes;
            for (size_t i = 0; i < d.reads.size(); ++i) {
                if (d.taken[i])
                    continue;
                bool wanted = std::any_of(d.reads[i].begin(), d.reads[i].end(), [&](const Job* job) { return needed(*job); });
                std::unique_lock<std::mutex> guard(d.lock);
                if (wanted)
                    d.finished.wait(guard, [&] { return d.readDone[i] != 0; });
                bool done = d.readDone[i] != 0;
                guard.unlock();
                if (!done)
                    continue;
                d.taken[i] = 1;
                --d.left;
                for (Job* job : d.reads[i]) {
                    job->state = Job::Decoded;
                    if (!job->decoded.isError() && *job->decoded)
                        m_decodedBefore[decodeOf(*job)] = *job->decoded;
                }
                m_decoded += d.reads[i].size();
                if (m_progress)
                    m_progress->setDoubleValue(double(m_decoded));
            }
        }
        std::erase_if(m_running, [](const std::unique_ptr<Decodes>& decodes) {
            if (decodes->left > 0)
                return false;
            for (auto& worker : decodes->workers)
                worker.join();
            return true;
        });
    }

    void show(Job& job)
    {
        if (job.state != Job::Decoded)
            return;
        // A file that cannot be read leaves its item without a photo:
        // the screen's mark for a broken picture is no part of the page.
        if (job.decoded.isError())
            job.failure = job.decoded.error().message;
        job.rows = job.decoded.isError() ? Rows() : *job.decoded;
        Image output = job.rows ? Image::fromBitmap(job.rows->bitmap()) : Image();
        job.decoded = Rows();
        // A photo still being read when the value was taken has the
        // empty-slot look, which its picture covers once it is read.
        if (!output.isNull() && job.view->image().isNull())
            job.item->getbackgroundLayer()->setHidden(true);
        job.view->setImage(std::move(output));
        job.state = Job::Shown;
    }

    // The decode goes with the item's picture: the page is the output's
    // own, and no band drawn later needs it.
    void putBack(Job& job)
    {
        if (job.state == Job::Decoding)
            return;
        if (job.state == Job::Shown)
            job.view->setImage(Image());
        job.decoded = Rows();
        job.rows.reset();
        job.state = Job::Done;
    }

    // The rows [first, end) of the job's decode, `height` rows high, that
    // its photo shows between low and high on the page: the bounding box
    // of that part of the page in the photo's own space, and the rows
    // the smooth transform laying it takes beside them. None when the
    // photo lies wholly outside.
    std::optional<std::pair<int, int>> rowsFor(const Job& job, int height, double low, double high) const
    {
        constexpr int kBeside = 3;
        Rect r = job.view->imageRect();
        double bottom = std::max(low, job.reach.minY() - 1), top = std::min(high, job.reach.maxY() + 1);
        if (!(top > bottom) || r.isEmpty())
            return std::nullopt;
        Rect inView = job.view->convertRectFromView({ job.reach.minX(), bottom, job.reach.width(), top - bottom }, m_canvas);
        // The picture's top row lies at the top of its place, maxY.
        double first = (r.maxY() - std::min(inView.maxY(), r.maxY())) / r.height() * height;
        double end = (r.maxY() - std::max(inView.minY(), r.minY())) / r.height() * height;
        if (!(end > first))
            return std::nullopt;
        return std::pair { std::clamp(int(std::floor(first)) - kBeside, 0, height), std::clamp(int(std::ceil(end)) + kBeside, 0, height) };
    }

    // Rows of the photos being read, each by the next thread free.
    struct RowReads {
        struct Wanted {
            JpegFile::RowDecode* rows;
            int upTo;
            ErrorOr<void> read;
        };
        std::vector<Wanted> wanted;
        std::atomic<size_t> next { 0 };
        std::vector<JoinedThread> threads;

        void work()
        {
            for (size_t i = next++; i < wanted.size(); i = next++)
                wanted[i].read = wanted[i].rows->readTo(wanted[i].upTo);
        }
    };

    // Starts reading the rows of the photos shown that the band [low,
    // high) reaches and that are not read yet, on every core; `aside`, on
    // other threads alone, while this one draws or writes. No decode is
    // touched here until endRows.
    void startRows(double low, double high, bool aside)
    {
        auto reads = std::make_unique<RowReads>();
        for (auto& job : m_jobs) {
            if (job.state != Job::Shown || !job.rows)
                continue;
            auto rows = rowsFor(job, job.rows->bitmap().height(), low, high);
            int end = rows ? rows->second : 0;
            if (end <= job.rows->rowsRead())
                continue;
            auto& wanted = reads->wanted;
            auto same = std::find_if(wanted.begin(), wanted.end(), [&](const RowReads::Wanted& w) { return w.rows == job.rows.get(); });
            if (same == wanted.end())
                wanted.push_back({ job.rows.get(), end, {} });
            else
                same->upTo = std::max(same->upTo, end);
        }
        if (reads->wanted.empty())
            return;
        RowReads& r = *reads;
        size_t threads = std::min(r.wanted.size(), std::max<size_t>(Thread::usableCores(), 1));
        for (size_t t = aside ? 0 : 1; t < threads; ++t) {
            auto thread = JoinedThread::start("page rows", [&r] { r.work(); });
            if (thread.isError())
                break;
            r.threads.push_back(std::move(thread.value()));
        }
        // No thread to be had: read here, late rather than never.
        if (!aside || r.threads.empty())
            r.work();
        m_rowReads = std::move(reads);
    }

    // Waits for the rows being read. A file found damaged on the way
    // leaves its items without their photo from the next band on.
    void endRows()
    {
        if (!m_rowReads)
            return;
        for (auto& thread : m_rowReads->threads)
            thread.join();
        for (const auto& w : m_rowReads->wanted) {
            if (!w.read.isError())
                continue;
            for (auto& job : m_jobs) {
                if (job.rows.get() != w.rows)
                    continue;
                job.failure = "The image " + job.path + " cannot be read.";
                job.view->setImage(Image());
            }
        }
        m_rowReads.reset();
    }

    // The page's canvas, whose coordinates the bands are given in.
    const View* m_canvas;
    std::unique_ptr<RowReads> m_rowReads;
    // Photos read band by band rather than whole.
    bool m_deferred;
    std::vector<std::unique_ptr<Decodes>> m_running;
    // The decodes made so far, while an item still holds them.
    std::map<Decode, std::weak_ptr<JpegFile::RowDecode>> m_decodedBefore;
    // What the photos shown and read ahead may hold at once.
    uint64_t m_heldAtMost = 0;
    ProgressIndicator* m_progress;
    std::vector<Job> m_jobs;
    size_t m_decoded = 0;
    std::string m_background;
};

}

namespace {

// The page's size in whole pixels, or why it cannot be exported.
ErrorOr<Size> pagePixels(const PageState& page, Size outputSize)
{
    const Rect& frame = page.pageFrame;
    if (!(frame.size.width > 0) || !(frame.size.height > 0))
        return Error(kRenderErrorDomain, 1, "The page has no size to export.");
    double widthInPixels = std::trunc(outputSize.width);
    double heightInPixels = std::trunc(outputSize.height);
    if (!(widthInPixels >= 1) || !(heightInPixels >= 1))
        return Error(kRenderErrorDomain, 2, "The page size for the export is empty.");
    if (widthInPixels * heightInPixels > double(Bitmap::maxPixels()))
        return Error(kRenderErrorDomain, 3,
            "The page is too large to export (" + std::to_string(int64_t(widthInPixels)) + " × "
                + std::to_string(int64_t(heightInPixels)) + " pixels).");
    return Size { widthInPixels, heightInPixels };
}

// Points of the page's own coordinates to output pixels, one scale for
// both directions. The window's fit, worked out in single precision, is a
// hair off the page's proportions: scaled by it, the same page exported
// from a maximised window and from a small one differed at every edge.
double outputScale(const PageState& page, Size outputSize)
{
    const Rect& bounds = page.pageBounds;
    return outputSize.width / (bounds.size.width > 0 ? bounds.size.width : page.pageFrame.size.width);
}

}

std::string undrawnText(const UndrawnPictures& undrawn)
{
    constexpr size_t kNamed = 5;
    std::string text = undrawn.size() == 1 ? "The image was made without a picture it could not draw:"
                                           : "The image was made without " + std::to_string(undrawn.size()) + " pictures it could not draw:";
    for (size_t i = 0; i < undrawn.size() && i < kNamed; ++i)
        text += "\n" + undrawn[i];
    if (undrawn.size() > kNamed)
        text += "\n… and " + std::to_string(undrawn.size() - kNamed) + " more.";
    return text;
}

ErrorOr<Bitmap> creatDestImage(const PageState& value, Size outputSize, ProgressIndicator* progress,
    UndrawnPictures* undrawn)
{
    Size pixels = MONTRELLE_TRY(pagePixels(value, outputSize));
    double widthInPixels = pixels.width;
    double heightInPixels = pixels.height;

    Bitmap::MemoryReuse reuse;
    OutputPage output(value);
    // The items live in the bounds: a zoomed view changes the frame only,
    // and must not change the size the photos are decoded at.
    double scale = outputScale(value, outputSize);
    // Before the photos' decodes, the first of the large blocks.
    HeapMemory::mapLargeBlocksApart();
    OutputPictures pictures(output, scale, progress);
    if (undrawn)
        *undrawn = pictures.undrawn();
    // A buffer of its own for each page, freed with the last copy of the
    // image handed out: kept from one export to the next, a poster-sized
    // page would hold hundreds of megabytes until the application quits.
    Bitmap page { int(widthInPixels), int(heightInPixels) };
    if (page.isNull())
        return Error(kRenderErrorDomain, 4, "There is not enough memory to export the page.");
    {
        QPainter painter(&page.data()->image);
        PainterContext context(painter, page.data()->image.rect());
        context.scaleCTM(scale, scale);
        ViewRenderer::drawView(*output.canvas, context);
    }
    if (progress)
        progress->setDoubleValue(pictures.count() + 1.0);
    return page;
}

}

namespace montrelle {

struct PageBands::State {
    State(const PageState& value, Size outputSize, Size pixels, ProgressIndicator* progress_)
        : page(value)
        , width(int(pixels.width))
        , height(int(pixels.height))
        , progress(progress_)
    {
        scaleX = outputScale(value, outputSize);
        scaleY = scaleX;
        HeapMemory::mapLargeBlocksApart();
        // Each photo decoded for the first band its item reaches and
        // given back after the last, so that a page drawn top to bottom
        // holds the photos of a band or two at a time, the later ones in
        // the memory of those gone: a poster's photos, hundreds of
        // megabytes, cost more in fresh pages than in decoding.
        pictures.emplace(page, scaleX, progress, true);
    }
    ~State()
    {
        if (memory)
            ::munmap(memory, length);
    }

    OutputPage page;
    Bitmap::MemoryReuse reuse;
    // The pictures of the items' shadows that reach the next band.
    ShadowPictureStore shadows;
    std::optional<OutputPictures> pictures;
    int width;
    int height;
    ProgressIndicator* progress;
    UndrawnPictures* undrawn = nullptr;
    double scaleX = 1;
    double scaleY = 1;
    // Address space for twice the page's rows, reserved but not backed.
    // Every band is drawn in the same memory, the rows from the page's
    // height on: the surface drawn into is the whole page placed so that
    // the band's rows land there, and whatever of it lies outside the band
    // stays in the reservation. Fresh memory for each band cost more than
    // its drawing: the system zeroes it, and on a virtual machine every
    // page of a new mapping faults again into the host's page tables,
    // whatever was there before.
    void* memory = nullptr;
    size_t length = 0;
    // The band's rows have been drawn into: the next band clears them.
    bool used = false;
};

PageBands::PageBands(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

PageBands::~PageBands() = default;

ErrorOr<std::unique_ptr<PageBands>> PageBands::prepare(const PageState& page, Size outputSize,
    ProgressIndicator* progress, UndrawnPictures* undrawn)
{
    Size pixels = MONTRELLE_TRY(pagePixels(page, outputSize));
    auto state = std::make_unique<State>(page, outputSize, pixels, progress);
    state->undrawn = undrawn;
    if (undrawn)
        *undrawn = state->pictures->undrawn();
    state->length = size_t(state->width) * size_t(state->height) * 4 * 2;
    void* memory = ::mmap(nullptr, state->length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED)
        return Error(kRenderErrorDomain, 4, "There is not enough memory to export the page.");
    // In large pages where the system allows them: the band's hundred
    // megabytes come in a few dozen faults instead of thirty thousand.
    ::madvise(memory, state->length, MADV_HUGEPAGE);
    state->memory = memory;
    return std::unique_ptr<PageBands>(new PageBands(std::move(state)));
}

int PageBands::width() const { return m_state->width; }

int PageBands::height() const { return m_state->height; }

ErrorOr<Bitmap> PageBands::draw(int top, int count)
{
    State& s = *m_state;
    if (top < 0 || count <= 0 || top + count > s.height)
        return Error(kRenderErrorDomain, 5, "The band is not on the page.");
    size_t rowBytes = size_t(s.width) * 4;
    auto* rows = static_cast<uint8_t*>(s.memory) + size_t(s.height) * rowBytes;
    // Transparent, as fresh memory is, for the band to be drawn on.
    if (s.used)
        std::memset(rows, 0, size_t(count) * rowBytes);
    s.used = true;
    // The band's rows on the page, which counts up from the bottom edge.
    // The next band is taken to follow this one with as many rows.
    double low = (s.height - top - count) / s.scaleY;
    s.pictures->showRows(low, (s.height - top) / s.scaleY);
    if (s.undrawn)
        *s.undrawn = s.pictures->undrawn();
    // The whole page as the surface, so that every item and its shadow are
    // worked out as for the whole page; the clip keeps the drawing to the
    // band, and items that do not reach it are not drawn at all.
    QImage page(rows - size_t(top) * rowBytes, s.width, s.height, qsizetype(rowBytes), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&page);
        painter.setClipRect(QRect(0, top, s.width, count));
        PainterContext context(painter, page.rect());
        context.scaleCTM(s.scaleX, s.scaleY);
        // The area in the context's base space, which counts up from the
        // bottom edge.
        ViewRenderer::drawView(*s.page.canvas, context, Rect { 0, double(s.height - top - count), double(s.width), double(count) },
            &s.shadows);
    }
    s.pictures->bandDrawn(low, (s.height - top) / s.scaleY);
    if (s.progress && top + count == s.height)
        s.progress->setDoubleValue(s.pictures->count() + 1.0);
    QImage band(rows, s.width, count, qsizetype(rowBytes), QImage::Format_ARGB32_Premultiplied);
    return Bitmap(std::make_shared<BitmapData>(std::move(band)));
}

}
