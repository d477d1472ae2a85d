// Drawing the page behind its items: colour, gradient and background picture.

#include <cmath>
#include <numbers>

#include "canvas/AssetCollectionView.h"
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
    if (m_pictureSourcePath == m_strBackgroundImage)
        return m_picture;
    m_pictureSourcePath = m_strBackgroundImage;
    m_picture = Image();
    auto image = Image::fromFile(m_strBackgroundImage);
    if (!image) {
        logWarning("background picture " + m_strBackgroundImage + ": " + image.error().message);
        return m_picture;
    }
    // A header that reads is no promise the pixels do: decode a small copy
    // now so a damaged file falls back to the plain colour.
    if (image.value().bitmapForDrawing(1, 1).isNull()) {
        logWarning("background picture " + m_strBackgroundImage + " cannot be decoded");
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
    m_imageLayer->setContents(backgroundPicture());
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
    if (m_isTransparence) {
        hidePicture();
    } else if (m_isBackGroundImage && !backgroundPicture().isNull()) {
        showBackgroundPicture(page);
    } else if (m_isGradient && !m_isBackGroundImage) {
        hidePicture();
        Gradient gradient = Gradient::between(m_gradientColorb, m_gradientColore);
        context.saveGState();
        if (m_isLinear) {
            context.clipToRect(page);
            auto [start, end] = gradientEnds(page, m_fangle);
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
        context.setFillColor(m_backgroundColor);
        context.fillPath(rounded);
        context.restoreGState();
    }

    int layout = layoutValue();
    if ((layout == kLayoutClassic || layout == kLayoutFocus) && !m_cgpath.empty()) {
        context.saveGState();
        context.setFillColor(Color::rgb(1, 0, 1, m_isClassicBord ? 0.5 : 0));
        int h = m_nPlace / 2;
        Rect mark = m_cbrect;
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
