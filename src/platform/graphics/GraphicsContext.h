#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Gradient.h"
#include "platform/graphics/Path.h"

namespace montrelle {

class Bitmap;
class Image;
struct GraphicsContextImpl;

// Draws the way the platform's graphics contexts do: y grows upward from
// the bottom-left corner, the current transform maps user space into that
// base space, and a stack of saved states holds the transform, clip,
// colours, line settings, alpha, blend mode and shadow.
class GraphicsContext {
public:
    enum class BlendMode {
        Normal,
        Multiply,
        Screen,
        Overlay,
        Darken,
        Lighten,
        ColorDodge,
        ColorBurn,
        HardLight,
        SoftLight,
        Difference,
        Exclusion,
        Clear,
        Copy,
        SourceIn,
        SourceOut,
        SourceAtop,
        DestinationOver,
        DestinationIn,
        DestinationOut,
        DestinationAtop,
        XOR,
        PlusLighter,
    };
    enum class LineCap { Butt,
        Round,
        Square };
    enum class LineJoin { Miter,
        Round,
        Bevel };
    // Whether a gradient's end colours carry on past its start and end.
    enum GradientOptions : unsigned {
        DrawsBeforeStartLocation = 1,
        DrawsAfterEndLocation = 2,
    };

    virtual ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    // The drawing surface in base units.
    Size size() const;

    void saveGState();
    // Unbalanced restores are ignored.
    void restoreGState();

    AffineTransform ctm() const;
    void concatCTM(const AffineTransform& t);
    void translateCTM(double dx, double dy);
    void scaleCTM(double sx, double sy);
    void rotateCTM(double radians);

    void clipToRect(const Rect& r);
    void clipToPath(const Path& path);
    // In user space; the whole surface while nothing clips.
    Rect clipBoundingBox() const;

    void setFillColor(const Color& c);
    void setStrokeColor(const Color& c);
    void setLineWidth(double width);
    void setLineCap(LineCap cap);
    void setLineJoin(LineJoin join);
    // An empty list draws solid lines.
    void setLineDash(double phase, std::vector<double> lengths);
    void setAlpha(double alpha);
    void setBlendMode(BlendMode mode);
    // Everything drawn while the shadow is set casts it. Offset and blur are
    // in base space and untouched by the transform; a blur of 0 gives a
    // hard-edged shadow; a clear colour turns it off.
    void setShadow(Size offset, double blur, const Color& color);
    // The platform's default shadow colour: black at a third opacity.
    void setShadow(Size offset, double blur);
    void clearShadow();

    void fillRect(const Rect& r);
    void strokeRect(const Rect& r);
    // Sets the rectangle's pixels transparent, whatever the blend mode.
    void clearRect(const Rect& r);
    void fillRoundedRect(const Rect& r, double radiusX, double radiusY);
    void strokeRoundedRect(const Rect& r, double radiusX, double radiusY);
    void fillEllipse(const Rect& r);
    void strokeEllipse(const Rect& r);
    void fillPath(const Path& path);
    void strokePath(const Path& path);

    // Fills the clip with the gradient running from start to end.
    void drawLinearGradient(const Gradient& gradient, Point start, Point end, unsigned options = 0);
    // Fills the clip with the circles blending from the start circle to the
    // end circle.
    void drawRadialGradient(const Gradient& gradient, Point startCenter, double startRadius, Point endCenter,
        double endRadius, unsigned options = 0);

    // The image upright in the rectangle (its top row along the rectangle's
    // maxY edge), scaled with smoothing; a file-backed image decodes only as
    // many pixels as the rectangle covers on the surface.
    void drawImage(const Image& image, const Rect& r);
    void drawBitmap(const Bitmap& bitmap, const Rect& r);
    // As drawBitmap with the transform taken back to the base space for
    // it alone; `r` is in the base space. A bitmap that lands one pixel on
    // one device pixel is laid without the transforms that take it there:
    // the pictures of a page of thousands of items are laid so at every
    // paint.
    void drawBitmapInBase(const Bitmap& bitmap, const Rect& r);

    // Set on a context that paints the screen: drawImage then never decodes
    // on the spot. An image not yet decoded at the drawn size shows the
    // largest decode at hand, or a plain placeholder, while it decodes in
    // the background; `arrived` runs on the main thread as each decode is
    // ready, to paint again. Unset (export, print), drawImage decodes what
    // it draws before it returns.
    void setImageArrival(std::function<void()> arrived);
    const std::function<void()>& imageArrival() const;

    // Draws what follows into a separate transparent surface that
    // endTransparencyLayer() then composites as one, with the alpha, blend
    // mode and shadow in force at the begin; inside, those start afresh.
    void beginTransparencyLayer();
    void endTransparencyLayer();

    // For the Qt adapters only.
    GraphicsContextImpl& impl() { return *m_impl; }

protected:
    explicit GraphicsContext(std::unique_ptr<GraphicsContextImpl> impl);

private:
    std::unique_ptr<GraphicsContextImpl> m_impl;
};

}
