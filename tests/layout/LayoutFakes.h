/*
 * Test doubles for the layout code: a scripted random source, a fake item view, a fake photo view,
 * and a fake canvas that holds one item and one photo per node. ScriptedDraws puts the scripted
 * source in place of Random's current source and fixes the Clock for its lifetime. On destruction
 * it hands the previous random source back and passes an empty function to the Clock, so a test
 * creates it before the code under test draws anything. FakeCanvas owns its nodes through
 * unique_ptr, so references returned by addPhoto, addText, item and photo stay valid as more nodes
 * are added. Its public fields are what the matching canvas overrides return, and its string
 * vectors are handed out by reference for the code under test to fill.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "layout/LayoutCanvas.h"
#include "layout/LayoutItemView.h"
#include "layout/LayoutPhotoView.h"
#include "platform/Clock.h"
#include "platform/Random.h"

namespace montrelle::testing {

// Integer draws from a script (then from a generator, if one is given) and
// double draws from a second script; records the seeds it is given.
class ScriptedRandom final : public RandomSource {
public:
    // Integer draws returned in order by next; once they run out, next falls back to after.
    std::vector<int32_t> draws;
    std::vector<double> doubles;
    // Called for each integer draw past the end of draws; while empty, those draws return 0.
    std::function<int32_t()> after;
    // Every value passed to seed, in call order, for tests to inspect.
    std::vector<uint32_t> seeds;
    // Counts every call to next, including those past the script, so it can exceed draws.size().
    size_t used = 0;
    // Advances only while scripted doubles remain.
    size_t usedDoubles = 0;

    void seed(uint32_t value) override { seeds.push_back(value); }
    int32_t next() override
    {
        if (used < draws.size())
            return draws[used++];
        ++used;
        return after ? after() : 0;
    }
    // Double seeding is ignored; nextDouble depends only on the doubles script.
    void seedDouble(long) override { }
    // Returns 0.0 once the doubles script is exhausted, without advancing usedDoubles further.
    double nextDouble() override { return usedDoubles < doubles.size() ? doubles[usedDoubles++] : 0.0; }
};

// Installs a scripted random source and a fixed clock for one test.
class ScriptedDraws {
public:
    explicit ScriptedDraws(std::vector<int32_t> draws = {}, std::vector<double> doubles = {})
    {
        auto source = std::make_unique<ScriptedRandom>();
        source->draws = std::move(draws);
        source->doubles = std::move(doubles);
        // The raw pointer is taken before ownership moves into Random, so source() still reaches
        // the installed object; setSource's return value is the previous source, kept for the
        // destructor.
        m_source = source.get();
        m_old = Random::setSource(std::move(source));
        // Every clock reading during the test returns this fixed value.
        Clock::setSource([] { return 1765000000.75; });
    }
    ~ScriptedDraws()
    {
        Random::setSource(std::move(m_old));
        Clock::setSource({});
    }
    // Not copyable, since each instance's destructor restores the global sources.
    ScriptedDraws(const ScriptedDraws&) = delete;
    ScriptedDraws& operator=(const ScriptedDraws&) = delete;

    ScriptedRandom& source() { return *m_source; }

private:
    // Non-owning; points at the object whose ownership was moved into Random.
    ScriptedRandom* m_source;
    std::unique_ptr<RandomSource> m_old;
};

// Item view that stores its frame and rotations in place and counts each of its four mutations in
// changes, so tests can see whether a layout pass touched an item.
class FakeItemView final : public LayoutItemView {
public:
    explicit FakeItemView(Rect frame = {}, bool text = false)
        : m_frame(frame)
        , m_text(text)
    {
    }

    bool isText() const override { return m_text; }
    Rect frame() const override { return m_frame; }
    void setFrame(const Rect& frame) override
    {
        m_frame = frame;
        ++changes;
    }
    void setFrameOrigin(Point origin) override
    {
        m_frame.origin = origin;
        ++changes;
    }
    void setFrameRotation(double degrees) override
    {
        rotation = degrees;
        // A plain rotation clears any centre rotation; setting a centre rotation leaves rotation
        // as it is.
        centerRotation = 0;
        ++changes;
    }
    void setFrameCenterRotation(double degrees) override
    {
        centerRotation = degrees;
        ++changes;
    }

    Point center() const { return m_frame.center(); }

    double rotation = 0;
    double centerRotation = 0;
    int changes = 0;

private:
    Rect m_frame;
    bool m_text;
};

// Photo view whose picture is a name string, with an empty name meaning no image.
class FakePhotoView final : public LayoutPhotoView {
public:
    bool hasImage() const override { return !image.empty(); }
    Size imageSize() const override { return size; }
    Rect frame() const override { return rect; }
    void setFrame(const Rect& frame) override { rect = frame; }
    void setFrameRotation(double degrees) override { rotation = degrees; }
    // Swaps only the picture (name, pixel size and path) and leaves each view's rect and rotation
    // in place; other must itself be a FakePhotoView, which the static_cast does not check.
    void exchangePhoto(LayoutPhotoView& other) override
    {
        auto& peer = static_cast<FakePhotoView&>(other);
        std::swap(image, peer.image);
        std::swap(size, peer.size);
        std::swap(path, peer.path);
    }

    std::string image; // empty: no image
    std::string path;
    Size size;
    Rect rect;
    // Non-zero by default, so a rotation of 0 afterwards can only come from setFrameRotation.
    double rotation = 45;
};

class FakeCanvas final : public LayoutCanvas {
public:
    struct Node {
        FakeItemView item;
        FakePhotoView photo;
    };

    explicit FakeCanvas(Rect bounds = { 0, 0, 800, 600 })
        : m_bounds(bounds)
    {
    }

    // An image size of 0 x 0 leaves the photo without an image; otherwise the image is named after
    // the node's index. The photo rect takes the frame's size at origin 0,0.
    FakeItemView& addPhoto(Size imageSize, Rect frame = { 10, 20, 100, 100 })
    {
        auto node = std::make_unique<Node>(Node { FakeItemView(frame), {} });
        if (imageSize.width != 0 || imageSize.height != 0) {
            // nodes.size() is read before the push, so the first node gives "photo0" at
            // "/photos/photo0.jpg", matching the index later passed to photo(i).
            node->photo.image = "photo" + std::to_string(nodes.size());
            node->photo.path = "/photos/" + node->photo.image + ".jpg";
            node->photo.size = imageSize;
        }
        node->photo.rect = { 0, 0, frame.width(), frame.height() };
        nodes.push_back(std::move(node));
        return nodes.back()->item;
    }
    // Text nodes still get an empty photo view, so photo(i) is valid for every node index.
    FakeItemView& addText(Rect frame = { 30, 40, 120, 30 })
    {
        nodes.push_back(std::make_unique<Node>(Node { FakeItemView(frame, true), {} }));
        return nodes.back()->item;
    }
    // No bounds check: i must lie in 0 to nodeCount() - 1.
    FakeItemView& item(int i) { return nodes[static_cast<size_t>(i)]->item; }
    FakePhotoView& photo(int i) { return nodes[static_cast<size_t>(i)]->photo; }

    int layoutValue() const override { return layout; }
    Rect bounds() const override { return m_bounds; }
    Rect frame() const override { return m_bounds; }
    int nodeCount() const override { return static_cast<int>(nodes.size()); }
    LayoutItemView& itemView(int node) override { return item(node); }
    LayoutPhotoView& photoView(int node) override { return photo(node); }
    // Returns every node's item in node order, text items included.
    std::vector<LayoutItemView*> animatorsForArrangedSubviews() override
    {
        std::vector<LayoutItemView*> views;
        for (auto& node : nodes)
            views.push_back(&node->item);
        return views;
    }
    int nPlace() const override { return gap; }
    Rect padrect() const override { return margins; }
    int nTotalView() const override { return totalView; }
    int nRow() const override { return rows; }
    int nCol() const override { return cols; }
    int changeType() const override { return change; }
    std::vector<std::string>& rectArray() override { return cells; }
    std::vector<std::string>& cgpath() override { return strips; }
    std::vector<std::string>& cgbigrect() override { return regions; }
    std::vector<std::string>& scatterRects() override { return scatter; }
    std::vector<std::string>& gridRects() override { return grid; }
    void clearDivRects() override { divRects.clear(); }
    void appendDivRect(const std::string& rect) override { divRects.push_back(rect); }
    int divRectCount() const override { return static_cast<int>(divRects.size()); }
    std::string divRect(int index) const override { return divRects[static_cast<size_t>(index)]; }
    // Only counts how often the decoration pass runs.
    void LayoutShadowView() override { ++decorationPasses; }

    std::vector<std::unique_ptr<Node>> nodes;
    // Returned by layoutValue; the other defaults describe a one-row, one-column page with no gap
    // or margins.
    int layout = 3;
    int gap = 0;
    Rect margins;
    int totalView = 1;
    int rows = 1;
    int cols = 1;
    int change = 1;
    std::vector<std::string> cells, strips, regions, scatter, grid, divRects;
    int decorationPasses = 0;

private:
    Rect m_bounds;
};

// The pointers dangle if items reallocates or is destroyed.
inline std::vector<LayoutItemView*> viewsOf(std::vector<FakeItemView>& items)
{
    std::vector<LayoutItemView*> views;
    for (auto& item : items)
        views.push_back(&item);
    return views;
}

}
