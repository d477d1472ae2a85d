/*
 * Adapts the page canvas's nodes to the PageItem interface the editor works through. Each
 * CanvasItem forwards its root view, photo path, picture, text flag and text attributes to the
 * node it is bound to. The canvas starts at the layout held in the page defaults, and node() keeps
 * a pool of CanvasItem objects that it grows to the node count and rebinds to the requested index
 * before handing one out.
 */
#include "editor/AssetCollectionViewCanvas.h"

#include <algorithm>

#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "editor/PageDefaults.h"

namespace montrelle {

// One item of the page as the editor and the document see it.
class CanvasItem final : public PageItem {
public:
    AssetCollectionViewNode* node = nullptr;
    AssetCollectionView* canvas = nullptr;

    SlideCarrierView& carrier() { return *node->rootView(); }

    View& rootView() override { return carrier(); }
    View& imageView() override { return *node->imageView(); }
    bool isText() const override { return node->rootView()->isText(); }
    void setIsText(bool isText) override { carrier().setIsText(isText); }

    // An empty path in the image view comes back as nullopt, never as an empty string.
    std::optional<std::string> getImagepath() const override
    {
        const std::string& path = node->imageView()->getImagepath();
        if (path.empty())
            return std::nullopt;
        return path;
    }
    void setImagepath(const std::string& path) override { node->imageView()->setImagepath(path); }
    void setImage(const Image& image) override { node->imageView()->setImage(image); }
    // The node's own canvas does the background read; the callback receives the read's error.
    void loadImageInBackground(std::function<void(const Error&)> failed) override
    {
        canvas->fillPhotoInBackground(*node, std::move(failed));
    }
    TextLayer& getTextLayer() override { return *carrier().getTextLayer(); }

    TextAttributes text() const override { return node->rootView()->textAttributes(); }
    void setText(const TextAttributes& text) override { carrier().setTextAttributes(text); }
};

AssetCollectionViewCanvas::AssetCollectionViewCanvas()
    // A new page starts at the layout last chosen.
    : m_acv(std::make_shared<AssetCollectionView>(kInitialFrame, pagedefaults::layout()))
{
    m_acv->awakeFromNib();
}

AssetCollectionViewCanvas::~AssetCollectionViewCanvas() = default;

// The pool only grows: with fewer nodes than pooled items, the surplus items keep their last
// binding. Both at() calls throw std::out_of_range for an index past the nodes, and a negative
// index turns huge after the cast to size_t. Each call rebinds, so a reference from an earlier
// call now follows whatever node sits at that index.
PageItem& AssetCollectionViewCanvas::node(int index)
{
    auto& nodes = m_acv->nodes();
    while (m_items.size() < nodes.size())
        m_items.push_back(std::make_unique<CanvasItem>());
    CanvasItem& item = *m_items.at(static_cast<size_t>(index));
    item.node = nodes.at(static_cast<size_t>(index)).get();
    item.canvas = m_acv.get();
    return item;
}

}
