// Drawing the page behind its items: colour, gradient and background picture.

#include <cmath>
#include <numbers>

#include "canvas/AssetCollectionView.h"
#include "layout/LayoutValue.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/core/Log.h"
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

const Image& AssetCollectionView::backgroundPicture()
{
    // Read once per path rather than on every paint.
    if (m_pictureSourcePath == m_appearance.strBackgroundImage)
        return m_picture;
    m_pictureSourcePath = m_appearance.strBackgroundImage;
    m_picture = Image();
    auto image = Image::fromFile(m_appearance.strBackgroundImage);
    if (!image) {
        logWarning("background picture " + m_appearance.strBackgroundImage + ": " + image.error().message);
        return m_picture;
    }
    // A header that reads is no promise the pixels do: decode a small copy
    // now so a damaged file falls back to the plain colour.
    if (image.value().bitmapForDrawing(1, 1).isNull()) {
        logWarning("background picture " + m_appearance.strBackgroundImage + " cannot be decoded");
        return m_picture;
    }
    m_picture = image.value();
    return m_picture;
}

void AssetCollectionView::showBackgroundPicture(const Rect& bounds)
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
    const Image& picture = backgroundPicture();
    if (m_imageLayer->contents().isNull() != picture.isNull() || m_imageLayer->contents().path() != picture.path())
        m_imageLayer->setContents(picture);
    m_imageLayer->setHidden(false);
}

void AssetCollectionView::drawRect(GraphicsContext& context, const Rect&)
{
    Rect page = bounds();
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
    if (m_appearance.isTransparence) {
        hidePicture();
    } else if (m_appearance.isBackGroundImage && !backgroundPicture().isNull()) {
        showBackgroundPicture(page);
    } else if (m_appearance.isGradient && !m_appearance.isBackGroundImage) {
        hidePicture();
        Gradient gradient = Gradient::between(m_appearance.gradientColorb, m_appearance.gradientColore);
        context.saveGState();
        if (m_appearance.isLinear) {
            context.clipToRect(page);
            auto [start, end] = gradientEnds(page, m_appearance.fangle);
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
        context.setFillColor(m_appearance.backgroundColor);
        context.fillPath(rounded);
        context.restoreGState();
    }

    int layout = layoutValue();
    if ((layout == layoutvalue::kClassic || layout == layoutvalue::kFocus) && !m_cgpath.empty()) {
        context.saveGState();
        context.setFillColor(Color::rgb(1, 0, 1, m_dividerDrag.isClassicBord ? 0.5 : 0));
        int h = m_appearance.nPlace / 2;
        Rect mark = m_dividerDrag.cbrect;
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
