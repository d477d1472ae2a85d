#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/core/AliveToken.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"

namespace montrelle {

class Layer;
class TextLayer;

// Pictures of plain layers (a fill and a border, nothing inside) with their
// drop shadows, as a screen shows them, made on background threads and
// shared by every layer that looks the same at the same place within a
// pixel: the items of a page mostly share a size, a turn and a shadow, so a
// page of a thousand items blurs a handful of shadows, and none of them
// while the window is painting.
//
// The main thread asks and takes; the pictures are handed over on the main
// thread, after which the layers that waited for one are told to repaint.
// A layer gone by then is skipped.
class ShadowPictures {
public:
    // All that a picture is made from, in the device pixels of the surface
    // it is laid on. The layer's place is taken to the nearest quarter of a
    // pixel, so that layers at the same place within a pixel share one.
    struct Recipe {
        // From the layer's coordinates to the picture's, short of whole
        // pixels.
        AffineTransform toPicture;
        Rect bounds;
        double cornerRadius = 0;
        std::optional<Color> backgroundColor;
        Color borderColor;
        double borderWidth = 0;
        // How far past the layer the picture reaches, in its units.
        double pad = 0;
        Size shadowOffset;
        double shadowBlur = 0;
        Color shadowColor;
        // The shadow alone, for a drawing that lays the layer itself down
        // straight after it (see shadowLanding).
        bool shadowAlone = false;
        // A text layer's string, drawn between its fill and its border: a
        // copy of its attributes outside any tree, which the background
        // threads alone read, so that the window may change the layer
        // meanwhile.
        std::shared_ptr<const TextLayer> text;

        // The picture's place on the surface is its box moved by whole
        // pixels.
        Rect box() const;
        std::string key() const;
    };

    // The recipe for a layer drawn with `toBase`, and the whole-pixel move
    // that puts its picture's box where the layer is.
    static Recipe recipeFor(const Layer& layer, const AffineTransform& toBase, const AffineTransform& outer, Size& shift);

    // The largest picture made apart, in pixels: a layer that large on
    // screen is rare, and drawn with its shadow on the spot.
    static constexpr double kMostPixels = 4096.0 * 4096.0;

    static ShadowPictures& shared();
    // Stops the background threads, dropping what they have not begun and
    // waiting for what they have: the application calls it before its event
    // loop's object goes, so that nothing is posted to it afterwards.
    static void shutDownShared();

    explicit ShadowPictures(size_t threads);
    ~ShadowPictures();
    ShadowPictures(const ShadowPictures&) = delete;
    ShadowPictures& operator=(const ShadowPictures&) = delete;

    // Main thread. The picture made from the recipe, once it has been
    // handed over (waiting false); until then none, while it is made in the
    // background: once it is here `layer` is told to repaint and `arrived`
    // runs. None and not waiting when the recipe makes no picture apart.
    Bitmap pictureFor(const Recipe& recipe, const Layer& layer, const std::function<void()>& arrived, bool& waiting);

    // Draws the picture the recipe makes, on the calling thread.
    static Bitmap make(const Recipe& recipe);
    static Bitmap makeWithoutShadow(const Recipe& recipe);
    // Where a picture of the shadow alone lands, in the space of the
    // recipe's box: it is drawn there scaled up, with smoothing.
    static Rect shadowLanding(const Recipe& recipe);

    // Holds the background threads before their next picture (tests: to
    // see what a paint does before any picture is here).
    void setSuspended(bool suspended);
    void shutDown();

    // Main thread: pictures handed over since the start, and those asked
    // for and not yet here.
    size_t madeCount() const { return m_made; }
    size_t waitingCount() const { return m_waiting.size(); }
    // Pictures kept now.
    size_t keptCount() const { return m_ready.size(); }

private:
    // Set once no layer waits for a job's picture any more, so that a
    // thread that has not begun it skips it.
    using Dropped = std::shared_ptr<std::atomic<bool>>;
    struct Waiting {
        // Each layer once, however often it is painted while it waits.
        std::unordered_map<const Layer*, std::weak_ptr<const Layer>> layers;
        std::function<void()> arrived;
        Dropped dropped;
    };
    struct Job {
        std::string key;
        Recipe recipe;
        Dropped dropped;
    };

    void work();
    void deliver(const std::string& key, Bitmap picture);
    void dropUnused(const std::string& arriving);
    // The layer no longer waits for any picture but the one of `key` (none
    // when null): one that glides or turns asks for a new picture at every
    // frame, and those of the frames gone by are never made.
    void waitsOnlyFor(const Layer& layer, const std::string* key);

    // Main thread only.
    std::unordered_map<std::string, Bitmap> m_ready;
    std::unordered_map<std::string, Waiting> m_waiting;
    // The picture each waiting layer waits for: the key of its entry in
    // m_waiting.
    std::unordered_map<const Layer*, const std::string*> m_waitingFor;
    size_t m_made = 0;
    size_t m_readyAtLastSweep = 0;

    // Shared with the background threads.
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;
    bool m_suspended = false;
    bool m_quit = false;
    std::vector<std::thread> m_threads;
    // Lives as long as the object: a delivery posted to the main thread
    // checks it before touching anything.
    AliveToken<ShadowPictures> m_self;
};

// The pictures one drawing for output (a page exported or printed) lays
// down, made on worker threads a few ahead of it: the drawing first adds
// every recipe it will need, in the order it needs them, then takes each
// where its layer is drawn, waiting while the workers have not made it
// yet. A picture goes once the last layer that uses it has taken it, so a
// page of many large items never holds all their pictures at once, and
// the items of a grid, alike to the pixel, share theirs.
class ShadowPictureBatch {
public:
    ShadowPictureBatch() = default;
    ~ShadowPictureBatch();
    ShadowPictureBatch(const ShadowPictureBatch&) = delete;
    ShadowPictureBatch& operator=(const ShadowPictureBatch&) = delete;

    // Before start: one more layer drawn from the recipe. Recipes whose
    // picture would be too large to make apart are left out.
    void add(const ShadowPictures::Recipe& recipe);
    // The pictures to be made.
    size_t size() const { return m_jobs.size(); }
    bool started() const { return !m_workers.empty(); }
    // Sets up to `threads` workers making the pictures in turn.
    void start(size_t threads);
    // The picture made from the recipe, once made; none when the recipe
    // was not added, its picture could not be made, or its layers have all
    // taken it.
    Bitmap take(const ShadowPictures::Recipe& recipe);

private:
    struct Job {
        ShadowPictures::Recipe recipe;
        Bitmap picture;
        size_t uses = 0;
        bool made = false;
    };
    void work();

    std::vector<Job> m_jobs;
    std::unordered_map<std::string, size_t> m_index;
    std::vector<std::thread> m_workers;
    std::mutex m_lock;
    std::condition_variable m_changed;
    // The next job a worker takes, and the furthest the drawing has asked
    // for: the workers keep within a few of it.
    size_t m_next = 0;
    size_t m_reached = 0;
    size_t m_ahead = 0;
    bool m_quit = false;
};

// The pictures a drawing for output in bands has made, kept from one band
// to the next for the layers that reach further down the page, so that an
// item across the edge of two bands has its picture made once. At most
// kMostBytes are kept; a picture past that is made again for the next
// band, as it would be without them.
class ShadowPictureStore {
public:
    static constexpr double kMostBytes = 256.0 * 1024 * 1024;

    // The picture kept for the recipe's key; none when there is none.
    Bitmap find(const std::string& key) const;
    // Keeps the picture for the bands down to lowestY (base space, which
    // counts up), when there is room.
    void keep(const std::string& key, const Bitmap& picture, double lowestY);
    // Once the band down to `bottom` is drawn: a page drawn top to bottom
    // needs no more the pictures that reach no lower.
    void dropAbove(double bottom);
    size_t size() const { return m_kept.size(); }

private:
    struct Kept {
        Bitmap picture;
        double lowestY;
    };
    std::unordered_map<std::string, Kept> m_kept;
    double m_bytes = 0;
};

}
