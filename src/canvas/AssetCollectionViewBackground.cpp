// Drawing the page behind its items: colour, gradient and background picture.

#include <cmath>
#include <numbers>

#include "canvas/AssetCollectionView.h"
#include "layout/LayoutValue.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/core/Log.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"

namespace montrelle {

namespace {

// The page's corner radius, along x and y.
constexpr double kPageCornerRadius = 2;

// Start and end of a linear gradient at `degrees` that just covers the
// rectangle, as the platform's gradient drawing at an angle lays it.
std::pair<Point, Point> gradientEnds(const Rect& r, double degrees)
{
    double radians = degrees * std::numbers::pi / 180;
    double dx = std::cos(radians);
    double dy = std::sin(radians);
    Point centre { r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2 };
    double reach = (std::abs(r.size.width * dx) + std::abs(r.size.height * dy)) / 2;
    return { { centre.x - dx * reach, centre.y - dy * reach }, { centre.x + dx * reach, centre.y + dy * reach } };
}

}

namespace {

// The background picture, or why not.
ErrorOr<Image> checkBackgroundPicture(ErrorOr<Image> read, const std::string& path)
{
    if (read.isError())
        return Error(read.error().domain, read.error().code, "background picture " + path + ": " + read.error().message);
    // A header that reads is no promise the pixels do: a small copy is
    // decoded so a damaged file falls back to the plain colour.
    if (read->bitmapForDrawing(1, 1).isNull())
        return Error("montrelle.canvas", 4, "background picture " + path + " cannot be decoded");
    return read;
}

}

void AssetCollectionView::takeBackgroundPicture(ErrorOr<Image> read)
{
    if (read.isError()) {
        logWarning(read.error().message);
        m_pictureUnreadable = true;
        m_pictureProblem = read.error().message;
        return;
    }
    m_picture = read.releaseValue();
}

std::optional<std::string> AssetCollectionView::undrawnBackgroundPicture()
{
    if (!m_page.appearance.isBackGroundImage || m_page.appearance.isTransparence || m_page.appearance.strBackgroundImage.empty())
        return std::nullopt;
    if (!backgroundPicture(false).isNull())
        return std::nullopt;
    return m_pictureProblem.empty() ? "background picture " + m_page.appearance.strBackgroundImage + " cannot be read" : m_pictureProblem;
}

int AssetCollectionView::drawnFill() const
{
    bool unreadable = m_pictureSourcePath == m_page.appearance.strBackgroundImage && m_pictureUnreadable;
    if (m_page.appearance.isBackGroundImage && !unreadable)
        return kFillPicture;
    // A gradient shows only where no picture was asked for: drawRect's order.
    if (m_page.appearance.isGradient && !m_page.appearance.isBackGroundImage)
        return kFillGradient;
    return kFillColour;
}

const Image& AssetCollectionView::backgroundPicture(bool onScreen)
{
    // Read once per path rather than on every paint.
    const std::string& path = m_page.appearance.strBackgroundImage;
    if (m_pictureSourcePath == path && (m_picture || m_pictureUnreadable || onScreen))
        return m_picture;
    m_pictureSourcePath = path;
    m_picture = Image();
    m_pictureUnreadable = path.empty();
    m_pictureProblem.clear();
    if (path.empty())
        return m_picture;
    if (!onScreen) {
        // An export or a print draws everything before it returns, its
        // photos decoded on the spot: the picture is read now, even while
        // a read for the screen is on its way.
        takeBackgroundPicture(checkBackgroundPicture(Image::fromFile(path), path));
        return m_picture;
    }
    // The screen never waits for the file: the page keeps its plain colour
    // until the picture has arrived, and for good if it does not read.
    auto alive = m_alive.watch();
    ++m_picturesReading;
    Image::fromFileInBackground(
        path, [path](ErrorOr<Image> read) { return checkBackgroundPicture(std::move(read), path); },
        [alive, path](ErrorOr<Image> read) {
            auto canvas = alive.get();
            if (!canvas)
                return;
            AssetCollectionView& self = *canvas;
            --self.m_picturesReading;
            // Another picture chosen since, or this one read already for
            // an export: not wanted.
            if (self.m_pictureSourcePath != path || self.m_picture || self.m_pictureUnreadable)
                return;
            self.takeBackgroundPicture(std::move(read));
            self.setNeedsDisplay();
        });
    return m_picture;
}

void AssetCollectionView::showBackgroundPicture(const Rect& bounds, bool onScreen)
{
    // The picture layer stays at the bottom of the tree, under every item
    // and decoration layer, and always covers the whole page.
    if (!m_imageLayer)
        m_imageLayer = std::make_shared<Layer>();
    if (m_imageLayer->superlayer() != m_rootLayer.get() || m_rootLayer->indexOfSublayer(m_imageLayer.get()) != 0)
        m_rootLayer->insertSublayer(m_imageLayer, 0);
    m_imageLayer->setFrame(bounds);
    m_imageLayer->setContentsGravity(ContentsGravity::Resize);
    // Drawing calls this on every paint: handing the layer its own picture
    // again would ask for the next paint, and an idle window never rests.
    const Image& picture = backgroundPicture(onScreen);
    if (m_imageLayer->contents().isNull() != picture.isNull() || m_imageLayer->contents().path() != picture.path())
        m_imageLayer->setContents(picture);
    m_imageLayer->setHidden(false);
}

void AssetCollectionView::drawRect(GraphicsContext& context, const Rect&)
{
    Rect page = bounds();
    // Only a context that paints the screen is told of pictures that
    // arrive later.
    bool onScreen = bool(context.imageArrival());
    if (m_nnewdocument == 0) {
        m_imageLayer = std::make_shared<Layer>();
        m_imageLayer->setFrame(page);
        m_imageLayer->setAutoresizingMask(Layer::WidthSizable | Layer::HeightSizable);
        m_imageLayer->setMasksToBounds(true);
        m_rootLayer->insertSublayer(m_imageLayer, 0);
    }
    ++m_nnewdocument;
    Path rounded = Path::roundedRect(page, kPageCornerRadius, kPageCornerRadius);

    auto hidePicture = [&] {
        if (m_imageLayer)
            m_imageLayer->setHidden(true);
    };
    bool plain = false;
    if (m_page.appearance.isTransparence) {
        hidePicture();
    } else if (m_page.appearance.isBackGroundImage && !backgroundPicture(onScreen).isNull()) {
        showBackgroundPicture(page, onScreen);
    } else if (m_page.appearance.isGradient && !m_page.appearance.isBackGroundImage) {
        hidePicture();
        Gradient gradient = Gradient::between(m_page.appearance.gradientColorb, m_page.appearance.gradientColore);
        context.saveGState();
        if (m_page.appearance.isLinear) {
            context.clipToRect(page);
            auto [start, end] = gradientEnds(page, m_page.appearance.fangle);
            context.drawLinearGradient(gradient, start, end,
                GraphicsContext::DrawsBeforeStartLocation | GraphicsContext::DrawsAfterEndLocation);
        } else {
            context.clipToPath(rounded);
            auto [start, end] = gradientEnds(page, 0);
            context.drawLinearGradient(gradient, start, end,
                GraphicsContext::DrawsBeforeStartLocation | GraphicsContext::DrawsAfterEndLocation);
        }
        context.restoreGState();
    } else {
        // Also an unreadable picture: the page keeps its plain colour rather
        // than turning see-through.
        plain = true;
    }
    if (plain) {
        hidePicture();
        context.saveGState();
        context.setFillColor(m_page.appearance.backgroundColor);
        context.fillPath(rounded);
        context.restoreGState();
    }

    int layout = layoutValue();
    if ((layout == layoutvalue::kClassic || layout == layoutvalue::kFocus) && !m_page.cgpath.empty() && m_editingMarks.divider) {
        context.saveGState();
        context.setFillColor(Color::rgb(1, 0, 1, 0.5));
        int h = m_page.appearance.nPlace / 2;
        Rect mark = *m_editingMarks.divider;
        if (mark.size.width <= mark.size.height) {
            mark.origin.x += h - 0.5;
            mark.origin.y += h;
        } else {
            mark.origin.x += h;
            mark.origin.y += h - 0.5;
        }
        context.fillRect(mark);
        context.restoreGState();
    }
}

}
