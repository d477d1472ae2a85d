#include "output/PageRenderer.h"

#include <cmath>
#include <future>
#include <vector>

#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "platform/core/ProgressIndicator.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageFile.h"
#include "platform/gui/ViewRenderer.h"

namespace montrelle {

namespace {

constexpr const char* kRenderErrorDomain = "montrelle.render";

bool drawsNoBorders(int64_t layout)
{
    return layout == 1 || layout == 3 || layout == 5;
}

// Puts the canvas's border setting back however the render ends.
class BorderOverride {
public:
    BorderOverride(AssetCollectionView& canvas, bool active)
        : m_canvas(canvas)
        , m_active(active)
        , m_isBorder(canvas.appearance().isBorder)
        , m_width(canvas.appearance().nbordwidth)
    {
        if (!m_active)
            return;
        canvas.appearance().isBorder = false;
        canvas.appearance().nbordwidth = 2.0f;
    }
    ~BorderOverride()
    {
        if (!m_active)
            return;
        m_canvas.appearance().isBorder = m_isBorder;
        m_canvas.appearance().nbordwidth = m_width;
    }
    BorderOverride(const BorderOverride&) = delete;
    BorderOverride& operator=(const BorderOverride&) = delete;

private:
    AssetCollectionView& m_canvas;
    bool m_active;
    bool m_isBorder;
    float m_width;
};

// The screen pictures of the photos swapped for decodes at output size, and
// swapped back when the render is over.
class OutputPictures {
public:
    OutputPictures(AssetCollectionView& canvas, double scale, ProgressIndicator* progress)
    {
        struct Job {
            SlideImageView* view;
            std::future<ErrorOr<Bitmap>> decode;
        };
        std::vector<Job> jobs;
        for (const auto& node : canvas.nodes()) {
            SlideImageView* view = node->imageView();
            if (!view || view->getImagepath().empty() || view->image().isNull())
                continue;
            Size drawn = view->frame().size;
            double width = drawn.width * scale;
            double height = drawn.height * scale;
            // A picture already as large as it is drawn needs no decode.
            if (view->image().size().width >= width && view->image().size().height >= height)
                continue;
            jobs.push_back({ view, std::async(std::launch::async, [path = view->getImagepath(), width, height] {
                                return ImageFile::loadForSize(path, width, height);
                            }) });
        }
        m_count = jobs.size();
        if (progress) {
            progress->setMaxValue(double(jobs.size() + 1));
            progress->setDoubleValue(0);
        }
        double done = 0;
        for (auto& job : jobs) {
            auto decoded = job.decode.get();
            if (progress)
                progress->setDoubleValue(++done);
            // An unreadable file keeps the picture the screen shows.
            if (decoded.isError())
                continue;
            m_screen.push_back({ job.view, job.view->image() });
            job.view->setImage(Image::fromBitmap(*decoded));
        }
    }
    ~OutputPictures()
    {
        for (auto& [view, image] : m_screen)
            view->setImage(std::move(image));
    }
    // The photos decoded for the output.
    size_t count() const { return m_count; }
    OutputPictures(const OutputPictures&) = delete;
    OutputPictures& operator=(const OutputPictures&) = delete;

private:
    std::vector<std::pair<SlideImageView*, Image>> m_screen;
    size_t m_count = 0;
};

}

ErrorOr<Bitmap> creatDestImage(AssetCollectionView& canvas, Size outputSize, int64_t layout, ProgressIndicator* progress)
{
    Rect frame = canvas.frame();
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

    BorderOverride borders(canvas, drawsNoBorders(layout));
    double scale = outputSize.width / frame.size.width;
    canvas.LayoutShadowView();
    OutputPictures pictures(canvas, scale, progress);

    BitmapContext context { int(widthInPixels), int(heightInPixels) };
    if (!context.isValid())
        return Error(kRenderErrorDomain, 4, "There is not enough memory to export the page.");
    Rect bounds = canvas.bounds();
    // One scale for both directions, as on screen; bounds that differ from
    // the frame are the canvas's own zoom.
    context.scaleCTM(scale * frame.size.width / bounds.size.width, scale * frame.size.height / bounds.size.height);
    ViewRenderer::drawView(canvas, context);
    Bitmap page = context.bitmap();
    if (progress)
        progress->setDoubleValue(pictures.count() + 1.0);
    return page;
}

}
