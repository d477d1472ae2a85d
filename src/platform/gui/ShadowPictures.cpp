/*
 * Makes pictures of plain or text layers with their drop shadows from recipes, and shares each
 * among the layers whose recipe gives the same byte key. On the main thread,
 * ShadowPictures::pictureFor looks a key up in m_ready; if it is not there, it queues a Job for
 * the background threads. The threads make the picture and post deliver back to the main thread,
 * which stores it, sweeps unused pictures and tells the waiting layers to repaint.
 * ShadowPictureBatch makes an output drawing's pictures on workers kept a few jobs ahead of take.
 * ShadowPictureStore carries pictures from one band to the next within a byte budget.
 */
#include "platform/gui/ShadowPictures.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <QCoreApplication>

#include "platform/core/MainThread.h"
#include "platform/core/Thread.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/ShadowSamples.h"
#include "platform/gui/Layer.h"
#include "platform/gui/TextLayer.h"

namespace montrelle {

namespace {

// A quarter of a pixel: closer than a blurred edge shows, and few enough
// phases that a page's items share their pictures.
constexpr double kPlaces = 4;

// Set once by shared(). shutDownShared reads it, so a call made before shared() ever ran finds
// null and does nothing.
std::atomic<ShadowPictures*> s_shared { nullptr };

// The value goes in as its raw bytes, so any two values that differ in any bit give different
// keys.
void append(std::string& key, double value)
{
    // +0 folds -0 into 0, which draws the same.
    value += 0.0;
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    key.append(bytes, sizeof value);
}

void append(std::string& key, const Color& color)
{
    // The space goes in first, so equal components in another space make another key.
    append(key, double(color.space()));
    for (int i = 0; i < color.numberOfComponents(); ++i)
        append(key, color.component(i));
}

// Strings go with their length first, so that no two texts run together
// into one key.
void append(std::string& key, const std::string& text)
{
    append(key, double(text.size()));
    key.append(text);
}

// What of a text layer draws its string: a layer of its own, in no tree.
std::shared_ptr<const TextLayer> textCopy(const TextLayer& layer)
{
    // A fresh layer built from the attributes, so the background threads read only this copy.
    auto copy = std::make_shared<TextLayer>();
    copy->setBounds(layer.bounds());
    copy->setString(layer.string());
    copy->setFont(layer.font());
    copy->setFontSize(layer.fontSize());
    copy->setForegroundColor(layer.foregroundColor());
    copy->setWrapped(layer.isWrapped());
    copy->setTruncationMode(layer.truncationMode());
    copy->setAlignmentMode(layer.alignmentMode());
    return copy;
}

}

// Bounds grown by pad on every side, then mapped and taken to whole pixels: bounds 0,0,100,50 with
// pad 8 becomes -8,-8,116,66 before the mapping.
Rect ShadowPictures::Recipe::box() const
{
    return toPicture.apply(bounds.inset(-pad, -pad)).integral();
}

std::string ShadowPictures::Recipe::key() const
{
    std::string key;
    // A first guess at the size; a long text grows the string past it.
    key.reserve(32 * sizeof(double));
    // The order is fixed. Every field that changes the drawing must go into the key, or two
    // different pictures would share one entry.
    for (double v : { toPicture.a, toPicture.b, toPicture.c, toPicture.d, toPicture.tx, toPicture.ty, bounds.x(),
             bounds.y(), bounds.width(), bounds.height(), cornerRadius, borderWidth, pad, shadowOffset.width,
             shadowOffset.height, shadowBlur })
        append(key, v);
    // A flag before the optional colour, so a missing fill and a present one never give the same
    // bytes.
    append(key, backgroundColor ? 1.0 : 0.0);
    if (backgroundColor)
        append(key, *backgroundColor);
    append(key, borderColor);
    append(key, shadowColor);
    // The shadow alone and the full picture of one layer are different pictures and need different
    // keys.
    append(key, shadowAlone ? 1.0 : 0.0);
    // The bounds are already in the key; the string and font name go in with their lengths.
    if (text) {
        append(key, text->string());
        append(key, text->font().name());
        for (double v : { text->fontSize(), double(text->isWrapped()), double(text->truncationMode()), double(text->alignmentMode()) })
            append(key, v);
        append(key, text->foregroundColor());
    }
    return key;
}

ShadowPictures::Recipe ShadowPictures::recipeFor(const Layer& layer, const AffineTransform& toBase,
    const AffineTransform& outer, Size& shift)
{
    Recipe recipe;
    // Whole pixels go to `shift`, and the fraction is rounded to quarters. tx 10.6 gives whole 10
    // and fraction 0.6 * 4 = 2.4, rounded to 2, so 0.5. tx -3.2 gives -4 and 0.8, so 0.75. tx 10.9
    // rounds up to a fraction of 1.0.
    double wholeX = std::floor(toBase.tx), wholeY = std::floor(toBase.ty);
    recipe.toPicture = toBase;
    recipe.toPicture.tx = std::round((toBase.tx - wholeX) * kPlaces) / kPlaces;
    recipe.toPicture.ty = std::round((toBase.ty - wholeY) * kPlaces) / kPlaces;
    shift = { wholeX, wholeY };
    recipe.bounds = layer.bounds();
    recipe.cornerRadius = layer.cornerRadius();
    // A transparent fill is left out: it neither draws nor enters the key, so such layers share
    // with unfilled ones.
    if (layer.backgroundColor() && layer.backgroundColor()->alpha() > 0)
        recipe.backgroundColor = layer.backgroundColor();
    // An invisible border keeps width 0 and the default colour, so it neither draws nor splits
    // keys.
    if (layer.borderWidth() > 0 && layer.borderColor().alpha() > 0) {
        recipe.borderWidth = layer.borderWidth();
        recipe.borderColor = layer.borderColor();
    }
    // Three deviations of the blur, plus the offset's length, plus 2: a radius of 4 and an offset
    // of (3,4) give 12 + 5 + 2 = 19.
    recipe.pad = 3 * layer.shadowRadius() + std::hypot(layer.shadowOffset().width, layer.shadowOffset().height) + 2;
    // The offset and blur are in the superlayer's space, which the layer's
    // own turn does not affect, while a scaled page scales them. A shadow
    // radius r blurs like a Gaussian of deviation r.
    recipe.shadowOffset = outer.apply(layer.shadowOffset());
    // The square root of the determinant's size, a length scale: a page scaled 2 in both
    // directions gives sqrt(4) = 2, so radius 4 blurs 2 * 4 * 2 = 16.
    double scale = std::sqrt(std::fabs(outer.a * outer.d - outer.b * outer.c));
    recipe.shadowBlur = 2 * layer.shadowRadius() * scale;
    // The opacity is clamped to 0..1 and folded into the alpha: alpha 0.8 with opacity 0.5 gives
    // 0.4.
    recipe.shadowColor = layer.shadowColor().withAlpha(layer.shadowColor().alpha() * std::clamp(layer.shadowOpacity(), 0.0, 1.0));
    // Only a text layer with a non-empty string carries text; otherwise text stays null and stays
    // out of the key.
    if (const auto* text = dynamic_cast<const TextLayer*>(&layer); text && !text->string().empty())
        recipe.text = textCopy(*text);
    return recipe;
}

ShadowPictures& ShadowPictures::shared()
{
    // A function-local static: built once, even if several threads ask first at the same time. The
    // object is never deleted.
    static ShadowPictures* pictures = [] {
        // A quarter of the cores, clamped to 1..2: 2 cores give 0, so 1; 4 give 1; 16 give 4, so
        // 2.
        auto* made = new ShadowPictures(std::clamp<size_t>(Thread::usableCores() / 4, 1, 2));
        s_shared = made;
        // A picture under way while the application object goes would
        // draw with what Qt is tearing down: the threads stop first.
        if (QCoreApplication::instance())
            qAddPostRoutine(shutDownShared);
        // Both routines may run. A second shutDown finds the threads already joined and no longer
        // joinable.
        std::atexit(shutDownShared);
        return made;
    }();
    return *pictures;
}

void ShadowPictures::shutDownShared()
{
    if (ShadowPictures* pictures = s_shared.load())
        pictures->shutDown();
}

// The alive token is made before any thread starts, so every posted delivery can check it.
ShadowPictures::ShadowPictures(size_t threads)
    : m_self(this)
{
    // The threads post to the main thread: it must be known as this one
    // before any of them is the first to ask.
    MainThread::isMainThread();
    m_threads.reserve(threads);
    for (size_t i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { work(); });
}

ShadowPictures::~ShadowPictures()
{
    // The threads are joined before the token is revoked. A delivery already posted runs later,
    // finds the token revoked and touches nothing.
    shutDown();
    m_self.revoke();
}

void ShadowPictures::shutDown()
{
    {
        std::lock_guard lock(m_lock);
        m_quit = true;
        // Jobs not yet begun are dropped. One under way finishes and still posts its picture.
        m_jobs.clear();
    }
    m_changed.notify_all();
    for (auto& thread : m_threads) {
        // A thread that calls this itself is not joined: joining its own thread would throw.
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
            thread.join();
    }
}

void ShadowPictures::setSuspended(bool suspended)
{
    {
        std::lock_guard lock(m_lock);
        // Threads that are holding wait at their predicate; jobs keep queuing meanwhile, and
        // m_quit still ends the wait.
        m_suspended = suspended;
    }
    m_changed.notify_all();
}

Bitmap ShadowPictures::pictureFor(const Recipe& recipe, const Layer& layer, const std::function<void()>& arrived,
    bool& waiting)
{
    waiting = false;
    std::string key = recipe.key();
    Rect box = recipe.box();
    auto ready = m_ready.find(key);
    // Apart when the picture is already ready, or when the box is non-empty and at most
    // kMostPixels. A 5000 x 4000 box has 20M pixels, more than 4096 * 4096, so it is not made
    // apart.
    bool apart = ready != m_ready.end() || !(box.isEmpty() || box.width() * box.height() > kMostPixels);
    // Runs before any return. With a null key, the layer stops waiting for anything.
    waitsOnlyFor(layer, apart ? &key : nullptr);
    if (ready != m_ready.end())
        return ready->second;
    if (!apart)
        return {};
    waiting = true;
    // `first` is true only for the first layer to ask for this key. Only then is a job queued, so
    // many layers with one recipe make one job.
    auto [entry, first] = m_waiting.try_emplace(key);
    // Keyed by address, so each layer is held once. For a layer not owned by a shared_ptr the weak
    // pointer is empty, and it is never told to repaint.
    entry->second.layers.try_emplace(&layer, layer.weak_from_this());
    // Points at the key inside the map node. The node's key stays put across rehashes, so the
    // pointer holds until the entry is erased.
    m_waitingFor[&layer] = &entry->first;
    // The latest non-empty callback replaces any earlier one: one callback runs per key.
    if (arrived)
        entry->second.arrived = arrived;
    if (first) {
        entry->second.dropped = std::make_shared<std::atomic<bool>>(false);
        std::lock_guard lock(m_lock);
        // No job is queued once shutDown has begun.
        if (!m_quit)
            m_jobs.push_back({ key, recipe, entry->second.dropped });
    }
    m_changed.notify_one();
    return {};
}

void ShadowPictures::waitsOnlyFor(const Layer& layer, const std::string* key)
{
    auto was = m_waitingFor.find(&layer);
    // Nothing to do when the layer waits for nothing, or already waits for this very key.
    if (was == m_waitingFor.end() || (key && *was->second == *key))
        return;
    if (auto waiting = m_waiting.find(*was->second); waiting != m_waiting.end()) {
        waiting->second.layers.erase(&layer);
        if (waiting->second.layers.empty()) {
            // A thread that has not begun the job skips it. One under way finishes it, and deliver
            // then finds no entry.
            waiting->second.dropped->store(true);
            m_waiting.erase(waiting);
        }
    }
    m_waitingFor.erase(was);
}

namespace {

// The layer as it draws itself, its box's base space mapped to the
// context's by `fromBox`.
void drawPlain(BitmapContext& context, const ShadowPictures::Recipe& recipe, const AffineTransform& fromBox)
{
    Rect box = recipe.box();
    // A point goes through toPicture, then is moved so the box's corner lands at 0,0, then through
    // fromBox (identity for a full-size picture, toSamples for the coarse grid).
    context.concatCTM(recipe.toPicture.concatenated(AffineTransform::translation(-box.x(), -box.y())).concatenated(fromBox));
    const Rect& b = recipe.bounds;
    // Fill, then text, then border, so the border lies on top.
    if (recipe.backgroundColor) {
        context.setFillColor(*recipe.backgroundColor);
        context.fillPath(Path::rect(b, recipe.cornerRadius));
    }
    if (recipe.text)
        recipe.text->drawText(context);
    if (recipe.borderWidth > 0) {
        // The border lies inside the bounds: its stroke runs half a width in.
        double width = recipe.borderWidth;
        // Half the width is capped at half the shorter side. A 100 x 40 bounds with width 6
        // strokes along a path inset by 3; width 60 caps half at 20, so the path collapses to a 60
        // x 0 line.
        double half = std::min(width, std::min(b.width(), b.height())) / 2;
        Rect path = b.inset(half, half);
        context.saveGState();
        context.setStrokeColor(recipe.borderColor);
        context.setLineWidth(width);
        // The clip keeps the stroke within the rounded bounds.
        context.clipToPath(Path::rect(b, recipe.cornerRadius));
        if (recipe.cornerRadius > 0) {
            // The inner radius shrinks by half the stroke so the outer edge follows the corner:
            // radius 10 with half 3 gives 7.
            double r = std::max(0.0, recipe.cornerRadius - half);
            context.strokeRoundedRect(path, r, r);
        } else {
            context.strokeRect(path);
        }
        context.restoreGState();
    }
}

ShadowSamples samplesFor(const ShadowPictures::Recipe& recipe)
{
    return ShadowSamples(recipe.box().size, recipe.shadowOffset, recipe.shadowBlur);
}

// The layer's shadow alone. Its coverage is drawn straight onto the blur's
// coarse grid: at a page's print size the layer's box holds millions of
// pixels, and a picture of the layer with its shadow was filled, read for
// the blur and laid down again, most of it under the photo the item shows.
Bitmap makeShadowAlone(const ShadowPictures::Recipe& recipe)
{
    ShadowSamples samples = samplesFor(recipe);
    // The coverage context has the size of the coarse grid, not of the box; a context that cannot
    // be made gives no picture.
    BitmapContext coverage(samples.samplesWide(), samples.samplesHigh());
    if (!coverage.isValid())
        return {};
    drawPlain(coverage, recipe, samples.toSamples());
    // The coverage becomes the shadow in shadowColor.
    return samples.shadow(coverage.takeBitmap(), recipe.shadowColor);
}

}

Bitmap ShadowPictures::makeWithoutShadow(const Recipe& recipe)
{
    Rect box = recipe.box();
    // The box is integral, so nothing is lost to the int.
    BitmapContext group(int(box.width()), int(box.height()));
    if (!group.isValid())
        return {};
    drawPlain(group, recipe, {});
    return group.takeBitmap();
}

Bitmap ShadowPictures::make(const Recipe& recipe)
{
    if (recipe.shadowAlone)
        return makeShadowAlone(recipe);
    Bitmap plain = makeWithoutShadow(recipe);
    if (plain.isNull())
        return {};
    Rect box = recipe.box();
    BitmapContext picture(int(box.width()), int(box.height()));
    if (!picture.isValid())
        return {};
    // The shadow is set before the plain picture is drawn, so the context draws the shadow under
    // it. The pad keeps the shadow within the box.
    picture.setShadow(recipe.shadowOffset, recipe.shadowBlur, recipe.shadowColor);
    picture.drawBitmap(plain, { 0, 0, box.width(), box.height() });
    return picture.takeBitmap();
}

Rect ShadowPictures::shadowLanding(const Recipe& recipe)
{
    Rect box = recipe.box();
    // Moved by the box's corner, the same place box() gives the picture.
    return samplesFor(recipe).landing().translated(box.x(), box.y());
}

void ShadowPictures::work()
{
    Thread::runBelowTheMainThread();
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_lock);
            // Quitting ends the wait even while suspended; jobs wait only while suspended or
            // absent.
            m_changed.wait(lock, [&] { return m_quit || (!m_suspended && !m_jobs.empty()); });
            if (m_quit)
                return;
            // Jobs are taken first in, first out.
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Read outside the lock: the flag is atomic and is set on the main thread.
        if (job.dropped->load())
            continue;
        // Made outside the lock, so other threads take jobs and the main thread queues meanwhile.
        Bitmap picture = make(job.recipe);
        // A null picture is posted too, so deliver clears the waiting entry.
        MainThread::post([self = m_self.watch(), key = std::move(job.key), picture = std::move(picture)]() mutable {
            if (ShadowPictures* alive = self.get())
                alive->deliver(key, std::move(picture));
        });
    }
}

void ShadowPictures::deliver(const std::string& key, Bitmap picture)
{
    // No entry when every layer has moved on to other keys; the picture is dropped.
    auto waiting = m_waiting.find(key);
    if (waiting == m_waiting.end())
        return;
    for (const auto& [address, weak] : waiting->second.layers) {
        // Only the layers whose wait still points at this entry's key are cleared.
        if (auto waits = m_waitingFor.find(address); waits != m_waitingFor.end() && waits->second == &waiting->first)
            m_waitingFor.erase(waits);
    }
    // Moved out before the erase. The repaints and the callback may call pictureFor, which changes
    // m_waiting.
    Waiting told = std::move(waiting->second);
    m_waiting.erase(waiting);
    // When making failed, nothing is kept or told; the next pictureFor queues the key again.
    if (picture.isNull())
        return;
    m_ready[key] = std::move(picture);
    ++m_made;
    // The sweep spares the arriving key, which no layer holds yet.
    dropUnused(key);
    for (const auto& [address, weak] : told.layers) {
        // Layers that are gone are skipped.
        if (auto layer = weak.lock())
            layer->setNeedsDisplay();
    }
    if (told.arrived)
        told.arrived();
}

// Pictures that no layer keeps any more (their items gone, turned or
// resized) go, all but the one arriving for its layers, once the kept ones have doubled since the last sweep, so a
// sweep costs little for each picture made.
void ShadowPictures::dropUnused(const std::string& arriving)
{
    // A sweep runs at 64 pictures or at twice what the last sweep left, whichever is more: 50 left
    // gives the next sweep at 100, 10 left gives 64.
    if (m_ready.size() < std::max<size_t>(64, 2 * m_readyAtLastSweep))
        return;
    // A use count of 1 or less means only m_ready holds the picture's data.
    std::erase_if(m_ready, [&](const auto& entry) { return entry.second.data().use_count() <= 1 && entry.first != arriving; });
    m_readyAtLastSweep = m_ready.size();
}


// Workers in the middle of make finish that picture first. Without start there are no workers to
// join.
ShadowPictureBatch::~ShadowPictureBatch()
{
    {
        std::lock_guard lock(m_lock);
        m_quit = true;
    }
    m_changed.notify_all();
    for (auto& worker : m_workers)
        worker.join();
}

void ShadowPictureBatch::add(const ShadowPictures::Recipe& recipe)
{
    Rect box = recipe.box();
    // Ignored after start; an empty or oversized box is never added, so take gives none for it.
    if (started() || box.isEmpty() || box.width() * box.height() > ShadowPictures::kMostPixels)
        return;
    // The index is the job's place when its key is first added; later adds only count more uses.
    auto [entry, first] = m_index.try_emplace(recipe.key(), m_jobs.size());
    if (first)
        m_jobs.push_back({ recipe, {}, 0, false });
    ++m_jobs[entry->second].uses;
}

void ShadowPictureBatch::start(size_t threads)
{
    if (started() || m_jobs.empty())
        return;
    // Clamped to 1..job count: 8 threads for 3 jobs give 3.
    threads = std::clamp<size_t>(threads, 1, m_jobs.size());
    // About one picture ahead for each worker.
    m_ahead = threads;
    m_workers.reserve(threads);
    for (size_t i = 0; i < threads; ++i)
        m_workers.emplace_back([this] { work(); });
}

void ShadowPictureBatch::work()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        // With m_ahead 2 and m_reached 0, jobs 0 to 2 may be taken; job 3 waits until take asks
        // for job 1 or later.
        m_changed.wait(lock, [&] { return m_quit || (m_next < m_jobs.size() && m_next <= m_reached + m_ahead); });
        if (m_quit)
            return;
        // The reference stays valid: add refuses to grow m_jobs once started.
        Job& job = m_jobs[m_next++];
        // Unlocked while making, so other workers and take go on.
        lock.unlock();
        Bitmap picture = ShadowPictures::make(job.recipe);
        lock.lock();
        job.picture = std::move(picture);
        job.made = true;
        // Wakes both waiting takers and workers held back by the window.
        m_changed.notify_all();
    }
}

Bitmap ShadowPictureBatch::take(const ShadowPictures::Recipe& recipe)
{
    // m_index is only read after start, so it is looked up before locking.
    auto found = m_index.find(recipe.key());
    if (!started() || found == m_index.end())
        return {};
    size_t i = found->second;
    std::unique_lock lock(m_lock);
    Job& job = m_jobs[i];
    // Zero once every added use has taken the picture; a further take gives none.
    if (job.uses == 0)
        return {};
    // Moving m_reached forward lets the workers make further jobs; job i itself is then within
    // reach.
    if (i > m_reached) {
        m_reached = i;
        m_changed.notify_all();
    }
    m_changed.wait(lock, [&] { return job.made; });
    Bitmap picture = job.picture;
    // The last use frees the job's copy; the caller's copy keeps the picture.
    if (--job.uses == 0)
        job.picture = {};
    return picture;
}

Bitmap ShadowPictureStore::find(const std::string& key) const
{
    auto found = m_kept.find(key);
    return found == m_kept.end() ? Bitmap() : found->second.picture;
}

void ShadowPictureStore::keep(const std::string& key, const Bitmap& picture, double lowestY)
{
    if (picture.isNull())
        return;
    // A key already kept only lowers lowestY; the picture is neither replaced nor counted again.
    if (auto found = m_kept.find(key); found != m_kept.end()) {
        found->second.lowestY = std::min(found->second.lowestY, lowestY);
        return;
    }
    // Four bytes a pixel: 1000 x 500 counts 2,000,000.
    double bytes = 4.0 * picture.width() * picture.height();
    // A picture that would pass the budget is not kept.
    if (m_bytes + bytes > kMostBytes)
        return;
    m_kept.emplace(key, Kept { picture, lowestY });
    m_bytes += bytes;
}

void ShadowPictureStore::dropAbove(double bottom)
{
    std::erase_if(m_kept, [&](const auto& entry) {
        // Pictures reaching below `bottom` (smaller y, since y counts up) stay; the others go and
        // their bytes are subtracted.
        if (entry.second.lowestY < bottom)
            return false;
        m_bytes -= 4.0 * entry.second.picture.width() * entry.second.picture.height();
        return true;
    });
}

}
