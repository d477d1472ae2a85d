/*
 * Test doubles for the layout code. ScriptedDraws swaps the global random source and clock for a
 * ScriptedRandom and a fixed time for one test's lifetime. FakeCanvas holds nodes, each a
 * FakeItemView and a FakePhotoView over views of their own, and exposes grid numbers and rect
 * lists as public fields that tests set and read. useLayout stores the "layout" user default that
 * FakeCanvas reads back, while parsed and viewsOf turn stored strings and item vectors into what
 * assertions and layout calls take.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "layout/LayoutCanvas.h"
#include "layout/LayoutValue.h"
#include "layout/LayoutItemView.h"
#include "layout/LayoutPhotoView.h"
#include "platform/core/Clock.h"
#include "platform/core/Random.h"
#include "platform/archive/UserDefaults.h"
#include "platform/gui/View.h"

namespace montrelle::test {

// Integer draws from a script (then from a generator, if one is given) and
// double draws from a second script; records the seeds it is given.
class ScriptedRandom final : public RandomSource {
public:
    // Integers returned in order before after takes over.
    std::vector<int32_t> draws;
    std::vector<double> doubles;
    std::function<int32_t()> after;
    std::vector<uint32_t> seeds;
    // Counts every next call, past the script too, so a test can check how many draws were made.
    size_t used = 0;
    size_t usedDoubles = 0;

    void seed(uint32_t value) override { seeds.push_back(value); }
    int32_t next() override
    {
        // E.g. draws {3, 7}: calls give 3, then 7, then after() or 0, with used reaching 3.
        if (used < draws.size())
            return draws[used++];
        ++used;
        return after ? after() : 0;
    }
    void seedDouble(long) override { }
    // Past the script each call gives 0.0 and usedDoubles stops growing, unlike used.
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
        // Raw pointer taken before ownership passes to Random, so source() can reach the scripted
        // draws while Random holds them.
        m_source = source.get();
        // Keeps the source it replaces so the destructor can put it back.
        m_old = Random::setSource(std::move(source));
        // A fixed, fractional time value, so every read of the clock during the test gives the
        // same answer.
        Clock::setSource([] { return 1765000000.75; });
    }
    ~ScriptedDraws()
    {
        Random::setSource(std::move(m_old));
        Clock::setSource({});
    }
    // Not copyable: a copy's destructor would put the old source back twice, the second time as an
    // empty pointer.
    ScriptedDraws(const ScriptedDraws&) = delete;
    ScriptedDraws& operator=(const ScriptedDraws&) = delete;

    ScriptedRandom& source() { return *m_source; }

private:
    ScriptedRandom* m_source;
    std::unique_ptr<RandomSource> m_old;
};

// An item view over a real view; copies get views of their own.
class FakeItemView final : public LayoutItemView {
public:
    // The frame and rotation given here are also kept as the starting state that untouched
    // compares against.
    explicit FakeItemView(Rect frame = {}, bool text = false, double rotation = 0)
        : m_view(std::make_shared<View>(frame))
        , m_text(text)
        , m_initialFrame(frame)
        , m_initialRotation(rotation)
    {
        m_view->setFrameRotation(rotation);
    }
    // A copy gets a new View and takes the other's current frame and rotation as its own starting
    // state, so untouched holds for a fresh copy.
    FakeItemView(const FakeItemView& other)
        : FakeItemView(other.frame(), other.m_text, other.rotation())
    {
    }
    FakeItemView& operator=(const FakeItemView& other)
    {
        // Assignment also makes a new View but keeps the other's starting frame and rotation, so
        // untouched answers as it does for other.
        if (this != &other) {
            m_view = std::make_shared<View>(other.frame());
            m_view->setFrameRotation(other.rotation());
            m_text = other.m_text;
            m_initialFrame = other.m_initialFrame;
            m_initialRotation = other.m_initialRotation;
        }
        return *this;
    }

    View& view() override { return *m_view; }
    bool isText() const override { return m_text; }

    Rect frame() const { return m_view->frame(); }
    double rotation() const { return m_view->frameRotation(); }
    // Where the middle of the item lands, whatever its rotation.
    Point center() const
    {
        Rect b = m_view->bounds();
        // Maps the bounds' midpoint through the view's transform into its superview, so a turned
        // item's center comes out where it is drawn.
        return m_view->transformToSuperview().apply(Point { b.midX(), b.midY() });
    }
    // Exact comparison with no tolerance: any change of frame or rotation counts.
    bool untouched() const { return frame() == m_initialFrame && rotation() == m_initialRotation; }

private:
    std::shared_ptr<View> m_view;
    bool m_text;
    Rect m_initialFrame;
    double m_initialRotation;
};

// Upright, as a photo view starts; a test turns it where the turn matters.
class FakePhotoView final : public LayoutPhotoView {
public:
    View& view() override { return *m_view; }
    bool hasImage() const override { return !image.empty(); }
    Size imageSize() const override { return size; }
    void exchangePhoto(LayoutPhotoView& other) override
    {
        // other must be a FakePhotoView; only image, size and path swap, and each view keeps its
        // frame and rotation.
        auto& peer = static_cast<FakePhotoView&>(other);
        std::swap(image, peer.image);
        std::swap(size, peer.size);
        std::swap(path, peer.path);
    }

    Rect rect() const { return m_view->frame(); }
    void setRect(const Rect& rect) { m_view->setFrame(rect); }
    double rotation() const { return m_view->frameRotation(); }

    std::string image; // empty: no image
    std::string path;
    Size size;

private:
    std::shared_ptr<View> m_view = std::make_shared<View>();
};

class FakeCanvas final : public LayoutCanvas {
public:
    struct Node {
        FakeItemView item;
        FakePhotoView photo;
    };

    // Bounds default to 800 by 600 at the origin.
    explicit FakeCanvas(Rect bounds = { 0, 0, 800, 600 })
        : m_view(std::make_shared<View>(bounds))
    {
    }

    FakeItemView& addPhoto(Size imageSize, Rect frame = { 10, 20, 100, 100 })
    {
        // Nodes are held by unique_ptr so the item references returned here stay valid as more
        // nodes are added.
        auto node = std::make_unique<Node>(Node { FakeItemView(frame), {} });
        // A zero size means a cell without a photo; otherwise names come from the node's index,
        // e.g. the second node gets "photo1" at "/photos/photo1.jpg".
        if (imageSize.width != 0 || imageSize.height != 0) {
            node->photo.image = "photo" + std::to_string(nodes.size());
            node->photo.path = "/photos/" + node->photo.image + ".jpg";
            node->photo.size = imageSize;
        }
        // The photo view fills the item from its own origin, e.g. a 100 by 100 item gives a photo
        // rect of 0, 0, 100, 100.
        node->photo.setRect({ 0, 0, frame.width(), frame.height() });
        nodes.push_back(std::move(node));
        return nodes.back()->item;
    }
    FakeItemView& addText(Rect frame = { 30, 40, 120, 30 })
    {
        // Text nodes get no photo data, so their photo views report no image.
        nodes.push_back(std::make_unique<Node>(Node { FakeItemView(frame, true), {} }));
        return nodes.back()->item;
    }
    // i must be below nodeCount: nodes is read with [], which does not check.
    FakeItemView& item(int i) { return nodes[static_cast<size_t>(i)]->item; }
    FakePhotoView& photo(int i) { return nodes[static_cast<size_t>(i)]->photo; }

    View& view() override { return *m_view; }
    int nodeCount() const override { return static_cast<int>(nodes.size()); }
    LayoutItemView& itemView(int node) override { return item(node); }
    LayoutPhotoView& photoView(int node) override { return photo(node); }
    std::vector<LayoutItemView*> animatorsForArrangedSubviews() override
    {
        // Every node's item, in node order.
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
    // These pages follow the "layout" user default, which the tests set.
    int layoutValue() const override { return int(UserDefaults::standard().integerForKey("layout")); }
    std::vector<std::string>& rectArray() override { return cells; }
    std::vector<std::string>& cgpath() override { return strips; }
    std::vector<std::string>& cgbigrect() override { return regions; }
    std::vector<std::string>& scatterRects() override { return scatter; }
    std::vector<std::string>& gridRects() override { return grid; }
    void clearDivRects() override { divRects.clear(); }
    void appendDivRect(const std::string& rect) override { divRects.push_back(rect); }
    int divRectCount() const override { return static_cast<int>(divRects.size()); }
    std::string divRect(int index) const override { return divRects[static_cast<size_t>(index)]; }
    // Only counts the calls, in decorationPasses.
    void LayoutShadowView() override { ++decorationPasses; }

    std::vector<std::unique_ptr<Node>> nodes;
    // Public so each test sets the spacing, margins and grid it lays out into; totalView, rows,
    // cols and change start at 1.
    int gap = 0;
    Rect margins;
    int totalView = 1;
    int rows = 1;
    int cols = 1;
    int change = 1;
    std::vector<std::string> cells, strips, regions, scatter, grid, divRects;
    int decorationPasses = 0;

private:
    std::shared_ptr<View> m_view;
};

// Sets the "layout" user default, kept in a folder of this test process
// that is removed when it ends.
inline void useLayout(int value)
{
    struct Folder {
        // The process id in the name keeps test processes that run at once from sharing a folder.
        std::filesystem::path path = std::filesystem::temp_directory_path()
            / ("montrelle-layout-" + std::to_string(::getpid()));
        Folder()
        {
            std::filesystem::create_directories(path);
            UserDefaults::standard().setStorageFolder(path.string());
        }
        ~Folder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    // Static, so the folder is made and set as storage on the first call only, and removed when
    // static objects are destroyed at process exit.
    static Folder folder;
    UserDefaults::standard().setInteger(value, "layout");
}

// Frames from their text form ("{{x, y}, {w, h}}"), as pages store them.
inline std::vector<Rect> parsed(const std::vector<std::string>& list)
{
    std::vector<Rect> out;
    out.reserve(list.size());
    for (const auto& text : list)
        out.push_back(rectFromString(text));
    return out;
}

inline std::vector<LayoutItemView*> viewsOf(std::vector<FakeItemView>& items)
{
    // Pointers into items, valid only while that vector is not resized or destroyed.
    std::vector<LayoutItemView*> views;
    for (auto& item : items)
        views.push_back(&item);
    return views;
}

}
