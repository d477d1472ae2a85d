#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

namespace montrelle {

class View;

// Where a layer's contents image goes inside its bounds. "Top" is the
// upper edge (larger y), as layers are not flipped.
enum class ContentsGravity { Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
    Resize,
    ResizeAspect,
    ResizeAspectFill };

// A rectangle that draws a background, a contents image, its sublayers, a
// border inside its bounds and a drop shadow. Its geometry: the anchor
// point (a fraction of the bounds size) sits at `position` in the
// superlayer, and the affine transform turns and scales about it.
// Layers are shared (an item view keeps the layer it lent to the canvas's
// layer tree); create them with std::make_shared.
class Layer : public std::enable_shared_from_this<Layer> {
public:
    // Autoresizing bits, the platform's values.
    static constexpr uint32_t MinXMargin = 1u << 0;
    static constexpr uint32_t WidthSizable = 1u << 1;
    static constexpr uint32_t MaxXMargin = 1u << 2;
    static constexpr uint32_t MinYMargin = 1u << 3;
    static constexpr uint32_t HeightSizable = 1u << 4;
    static constexpr uint32_t MaxYMargin = 1u << 5;

    Layer();
    virtual ~Layer();

    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // Geometry.
    Rect bounds() const { return m_bounds; }
    void setBounds(const Rect& bounds);
    Point position() const { return m_position; }
    void setPosition(Point position)
    {
        place(m_position, position);
    }
    Point anchorPoint() const { return m_anchorPoint; }
    void setAnchorPoint(Point anchor)
    {
        place(m_anchorPoint, anchor);
    }
    const AffineTransform& affineTransform() const { return m_transform; }
    void setAffineTransform(const AffineTransform& transform)
    {
        place(m_transform, transform);
    }
    // The smallest upright rectangle holding the layer in its superlayer.
    Rect frame() const;
    // Sets the bounds size and the position so that the untransformed layer
    // covers `frame`.
    void setFrame(const Rect& frame);
    uint32_t autoresizingMask() const { return m_autoresizingMask; }
    void setAutoresizingMask(uint32_t mask) { m_autoresizingMask = mask; }

    // From this layer's coordinates to its superlayer's. A view's layer
    // follows the view's own geometry.
    AffineTransform transformToSuperlayer() const;
    Point convertPointFromLayer(Point point, const Layer* layer) const;
    Point convertPointToLayer(Point point, const Layer* layer) const;

    // Appearance.
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden)
    {
        place(m_hidden, hidden);
    }
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity)
    {
        assign(m_opacity, opacity);
    }
    const std::optional<Color>& backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(std::optional<Color> color)
    {
        assign(m_backgroundColor, color);
    }
    const Color& borderColor() const { return m_borderColor; }
    void setBorderColor(const Color& color)
    {
        assign(m_borderColor, color);
    }
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double width)
    {
        assign(m_borderWidth, width);
    }
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius)
    {
        assign(m_cornerRadius, radius);
    }
    bool masksToBounds() const { return m_masksToBounds; }
    void setMasksToBounds(bool masks)
    {
        assign(m_masksToBounds, masks);
    }

    // The drop shadow follows the shape of everything the layer draws.
    const Color& shadowColor() const { return m_shadowColor; }
    void setShadowColor(const Color& color)
    {
        assign(m_shadowColor, color);
    }
    double shadowOpacity() const { return m_shadowOpacity; }
    void setShadowOpacity(double opacity)
    {
        assign(m_shadowOpacity, opacity);
    }
    Size shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(Size offset)
    {
        assign(m_shadowOffset, offset);
    }
    double shadowRadius() const { return m_shadowRadius; }
    void setShadowRadius(double radius)
    {
        assign(m_shadowRadius, radius);
    }

    // A null image shows nothing.
    const Image& contents() const { return m_contents; }
    void setContents(Image image)
    {
        m_contents = std::move(image);
        changed();
    }
    ContentsGravity contentsGravity() const { return m_contentsGravity; }
    void setContentsGravity(ContentsGravity gravity)
    {
        assign(m_contentsGravity, gravity);
    }
    // Where the contents image of that pixel size goes for the gravity, in
    // the layer's coordinates.
    Rect contentsRect(Size imageSize) const;

    const std::string& name() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }

    // The tree. Adding a layer takes it from any superlayer it had.
    Layer* superlayer() const { return m_superlayer; }
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return m_sublayers; }
    // The layers in the tree from this one down, itself included: what a
    // walk over it visits at most.
    size_t treeSize() const { return m_treeSize; }
    void addSublayer(std::shared_ptr<Layer> layer);
    // An index past the end appends.
    void insertSublayer(std::shared_ptr<Layer> layer, size_t index);
    void insertSublayerBelow(std::shared_ptr<Layer> layer, const Layer* sibling);
    void insertSublayerAbove(std::shared_ptr<Layer> layer, const Layer* sibling);
    void removeFromSuperlayer();
    void removeAllSublayers();
    std::optional<size_t> indexOfSublayer(const Layer* layer) const;

    // Where the layer stands in its superlayer, as a glide moves it: the
    // centre of its bounds and its turn in degrees.
    struct Placement {
        Point centre;
        double angle = 0;
        bool operator==(const Placement&) const = default;
    };
    // The platform's default length of an animation, in seconds.
    static constexpr double kGlideDuration = 0.25;
    // Where its geometry puts the layer now.
    Placement placement() const;
    // Where the screen shows it at `now`: on its way during a glide, else
    // where its geometry puts it.
    Placement presentedPlacement(double now) const;
    // Shows the layer moving from `from` to where its geometry puts it,
    // easing in and out, from `now` for `duration` seconds; a glide under
    // way is replaced, so the layer turns towards its new place from where
    // it is seen. Only layers in a window glide (their window is asked to
    // keep painting until the glide ends); a placement already reached
    // starts none.
    void glideFrom(Placement from, double now, double duration = kGlideDuration);
    // Glides along with another layer's glide, from where this one is seen
    // to where it now stands, ending when that one ends.
    void glideAlong(const Layer& leader, Placement from, double now);
    bool isGliding(double now) const { return m_glide && now < m_glide->start + m_glide->duration; }
    // From the layer's coordinates to its superlayer's as the screen shows
    // it at `now`; the geometry itself (hit testing, saving, export) is
    // always where the glide ends.
    AffineTransform presentedTransformToSuperlayer(double now) const;
    // The glide's progress at that fraction of its time: ease in, ease out.
    static double easeInEaseOut(double t);
    void removeAllAnimations() { m_glide.reset(); }

    // The view this layer backs, if any.
    View* hostView() const { return m_hostView; }

    // Counts the changes of the layer's own properties (not of its
    // sublayers), its view's drawing among them.
    uint64_t revision() const { return m_revision; }
    // Counts the changes of anything the layer and its sublayers draw,
    // short of where the layer itself stands or whether it shows: a
    // picture of the layer taken at one count still shows it, moved, while
    // the count holds.
    uint64_t treeRevision() const { return m_treeRevision; }

    // Whether a screen keeps a picture of the layer with all it holds, and
    // lays the picture down again while nothing in it changes: for the
    // many items of a page, of which a step of editing changes one.
    bool shouldRasterize() const { return m_shouldRasterize; }
    void setShouldRasterize(bool rasterize) { assign(m_shouldRasterize, rasterize); }

    // The renderer's picture of a layer that draws only itself, with its
    // shadow, as it last laid it on a surface: a shadow is costly to blur,
    // and a page of many items repaints far more often than they change.
    struct ShadowPicture {
        uint64_t revision = 0;
        AffineTransform toBase;
        Rect box;
        Bitmap pixels;
        // Whether the box holds all the layer touches, uncut by the
        // surface's edges.
        bool whole = true;
        // Where the picture is wholly opaque, in the same space as the box:
        // a rectangle within it, or empty.
        Rect opaque {};
    };
    ShadowPicture& shadowPicture() const { return m_shadowPicture; }
    // The renderer's picture of a layer that should rasterize, on screen.
    ShadowPicture& screenPicture() const { return m_screenPicture; }

    // Where the window last showed the layer, for the renderer to tell what
    // changed on screen since: the counts it showed and the device pixels
    // it covered.
    struct ScreenRecord {
        bool shown = false;
        uint64_t revision = 0;
        uint64_t treeRevision = 0;
        Rect box;
        // Where it was drawn from: its superlayer's place on the surface,
        // what the layers above let show of it, and whether nothing was on
        // its way then.
        AffineTransform parentToBase;
        Rect within;
        bool still = false;
        // The tree count at which a paint covered all the layer touches and
        // noted every layer it holds as shown: while it holds, nothing in
        // the layer is to be painted again.
        uint64_t wholeTree = ~uint64_t(0);
        // The bytes of the picture the screen keeps of the layer.
        double pictureBytes = 0;
    };
    ScreenRecord& screenRecord() const { return m_screenRecord; }
    // Where sublayers taken out (or moved in the order) were shown, until
    // the window paints there again.
    std::vector<Rect>& vacatedOnScreen() const { return m_vacated; }

    // The sublayers that may show otherwise than the screen last showed
    // them (they or what they hold changed, or a paint left them short),
    // for the renderer to look at those alone: on a page of thousands of
    // items, one item moved is one item to look at, not thousands. Each is
    // listed once; the renderer takes the list when it looks.
    std::vector<const Layer*> takeSublayersToLook() const;
    // Lists the layer in its superlayer's list, and that one in its own,
    // up the tree.
    void noteToLook() const;

    // Everything the layer and its sublayers may touch, shadows included,
    // in its own coordinates, as the renderer last worked it out for its
    // tree's count: a page of thousands of items is asked for it at every
    // paint, at every level above the items, and it changes only with them.
    struct ReachRecord {
        uint64_t treeRevision = ~uint64_t(0);
        Rect area;
    };
    ReachRecord& reachRecord() const { return m_reach; }

    // Tells the window that what the layer draws changed, as a setter does;
    // for those who draw into it (a view, a picture that arrived).
    void setNeedsDisplay() const { changed(); }

protected:
    // Asks the window showing this layer, if any, to repaint.
    void changed() const;
    // The same for a change of where the layer stands or whether it shows,
    // which leaves a picture of its contents good.
    void placed() const;
    template <typename T, typename U>
    void place(T& field, U&& value)
    {
        if (field == value)
            return;
        field = std::forward<U>(value);
        placed();
    }
    // Stores a value, asking for a repaint only when it differs: a setter
    // called with what a layer already has (as drawing code does every
    // frame) must not schedule the next frame, or an idle window never rests.
    template <typename T, typename U>
    void assign(T& field, U&& value)
    {
        if (field == value)
            return;
        field = std::forward<U>(value);
        changed();
    }

private:
    friend class View;

    void autoresize(Size oldSuperSize, Size newSuperSize);
    void startGlide(Placement from, double start, double duration);
    // Counts a change for the windows' repaint: of the layer's own
    // properties, of where it stands, or of which sublayers it holds.
    enum class Change { Own,
        Placement,
        Sublayers };
    void noteChange(Change change) const;

    Rect m_bounds;
    Point m_position;
    Point m_anchorPoint { 0.5, 0.5 };
    AffineTransform m_transform;
    uint32_t m_autoresizingMask = 0;
    bool m_hidden = false;
    double m_opacity = 1;
    std::optional<Color> m_backgroundColor;
    Color m_borderColor = Color::black();
    double m_borderWidth = 0;
    double m_cornerRadius = 0;
    bool m_masksToBounds = false;
    Color m_shadowColor = Color::black();
    double m_shadowOpacity = 0;
    Size m_shadowOffset { 0, -3 };
    double m_shadowRadius = 3;
    Image m_contents;
    ContentsGravity m_contentsGravity = ContentsGravity::Resize;
    std::string m_name;
    Layer* m_superlayer = nullptr;
    std::vector<std::shared_ptr<Layer>> m_sublayers;
    size_t m_treeSize = 1;
    View* m_hostView = nullptr;
    mutable uint64_t m_revision = 0;
    mutable uint64_t m_treeRevision = 0;
    bool m_shouldRasterize = false;
    struct Glide {
        Placement from;
        double start = 0;
        double duration = 0;
    };
    std::optional<Glide> m_glide;
    mutable ShadowPicture m_shadowPicture;
    mutable ShadowPicture m_screenPicture;
    mutable ScreenRecord m_screenRecord;
    mutable std::vector<Rect> m_vacated;
    mutable std::vector<const Layer*> m_toLook;
    // Whether the superlayer lists this layer to look at.
    mutable bool m_listedToLook = false;
    mutable ReachRecord m_reach;
};

}
