#pragma once

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/CanvasEditor.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "canvas/CanvasContainer.h"
#include "models/Asset.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"
#include "platform/core/MainThread.h"
#include "platform/core/UndoManager.h"
#include "platform/archive/UserDefaults.h"
#include "platform/gui/View.h"
#include "platform/gui/Window.h"
#include "support/TemporaryFolder.h"

namespace montrelle::test {

// An editor that only notes the change counts the canvas reports.
class ChangeRecordingEditor : public CanvasEditor {
public:
    AssetCollectionView* getacv() override { return nullptr; }
    void showTextView() override { }
    void hideTextView() override { }
    void updateChangeCount(int change) override { changes.push_back(change); }
    void showStatus(const std::string& text) override { statuses.push_back(text); }
    std::vector<int> changes;
    std::vector<std::string> statuses;
};

inline bool finite(const Rect& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

// A solid image of the given pixel size, in memory.
inline Image solidImage(int width, int height, const Color& color)
{
    BitmapContext context(width, height);
    context.setFillColor(color);
    context.fillRect({ 0, 0, double(width), double(height) });
    return context.makeImage();
}

// A page canvas as a window makes one: woken, before any page model, on
// the layout the editor hands a new page.
inline std::shared_ptr<AssetCollectionView> wokenCanvas(const Rect& frame, int layout)
{
    auto canvas = std::make_shared<AssetCollectionView>(frame, layout);
    canvas->awakeFromNib();
    return canvas;
}

// Adds an item the way the item operations do: decoration node first, then
// the item on top, showing a green picture of `picture` pixels (none when
// empty).
inline SlideCarrierView& addItemNode(AssetCollectionView& canvas, CanvasContainer* container, const Rect& frame, double rotation,
    bool isText, Size picture)
{
    canvas.shadowview();
    auto node = std::make_unique<AssetCollectionViewNode>();
    node->setAsset(std::make_shared<Asset>(""));
    const auto& view = node->rootView();
    view->setsacv(container);
    view->setFrame(frame);
    view->imageView()->setFrame({ 0, 0, frame.size.width, frame.size.height });
    view->setFrameCenterRotation(rotation);
    view->setIsText(isText);
    if (picture.width > 0)
        view->imageView()->setImage(solidImage(int(picture.width), int(picture.height), Color::rgb(0, 0.8, 0)));
    canvas.addSubview(view);
    canvas.nodes().push_back(std::move(node));
    return *view;
}

// The canvas container as the item views and the canvas see it: it records
// what they ask of it and the events they pass up.
class RecordingContainer : public View, public CanvasContainer {
public:
    using View::View;

    AssetCollectionView* getacv() override { return canvas; }
    void hideShapeView() override { calls.push_back("hideShapeView"); }
    void showTextView() override { calls.push_back("showTextView"); }
    void hideTextView() override { calls.push_back("hideTextView"); }
    void mouseDown(const Event&) override { calls.push_back("mouseDown"); }
    void mouseUp(const Event&) override { calls.push_back("mouseUp"); }
    void mouseDragged(const Event&) override { calls.push_back("mouseDragged"); }
    void mouseMoved(const Event&) override { calls.push_back("mouseMoved"); }
    void rightMouseDown(const Event&) override { calls.push_back("rightMouseDown"); }

    AssetCollectionView* canvas = nullptr;
    std::vector<std::string> calls;
};

// Runs the main thread's queue until the page's photo and background reads
// have all arrived and what they posted has run; false past ten seconds.
inline bool picturesArrived(const AssetCollectionView& canvas)
{
    bool arrived = MainThread::pumpUntil([&] { return !canvas.isReadingPictures(); }, std::chrono::seconds(10));
    MainThread::pump();
    return arrived;
}

// A 400 × 300 page canvas in a container in a window, with the "layout"
// user default in a folder of its own. Items are added the way the item
// operations add them: decoration node first, then the item on top.
class CanvasFixture : public ::testing::Test {
protected:
    static constexpr int kFreeStyle = 4;

    CanvasFixture()
    {
        MainThread::markCurrentThreadAsMain();
        UserDefaults::standard().setStorageFolder(defaultsFolder.path());
        setLayout(kFreeStyle);
        container = std::make_shared<RecordingContainer>(Rect { 0, 0, 400, 300 });
        window.setContentView(container);
        window.setUndoManager(std::make_shared<UndoManager>());
        window.onDisplay = [this] { ++displays; };
        canvas = std::make_shared<AssetCollectionView>(Rect { 0, 0, 400, 300 }, kFreeStyle);
        container->addSubview(canvas);
        container->canvas = canvas.get();
        canvas->setsacv(container.get());
        canvas->awakeFromNib();
        canvas->setLayoutPass([this](AssetCollectionView&) { ++layoutPasses; });
    }

    ~CanvasFixture() override
    {
        UserDefaults::standard().removeObject("layout");
    }

    // The last chosen layout, and the page's own.
    void setLayout(int layout)
    {
        UserDefaults::standard().setInteger(layout, "layout");
        if (canvas)
            canvas->setLayoutValue(layout);
    }

    SlideCarrierView& addItem(const Rect& frame, double rotation = 0, bool isText = false, bool withPhoto = true)
    {
        return addItemNode(*canvas, container.get(), frame, rotation, isText, withPhoto ? Size { 8, 8 } : Size {});
    }

    // A text item showing its text, no photo: its attributes as an item
    // starts with them, then as `change` leaves them.
    SlideCarrierView& addTextItem(const Rect& frame, double rotation, const std::function<void(TextAttributes&)>& change)
    {
        SlideCarrierView& item = addItem(frame, rotation, true, false);
        item.imageView()->setHidden(true);
        TextAttributes attributes = item.textAttributes();
        change(attributes);
        item.setTextAttributes(attributes);
        item.upDateTextLayer();
        item.getTextLayer()->setHidden(false);
        return item;
    }

    Layer& decorationOf(size_t index) { return *canvas->nodesShadow().at(index)->rootView()->getShadowLayer(); }

    TemporaryFolder defaultsFolder { "montrelle-canvas" };
    Window window { Size { 400, 300 } };
    std::shared_ptr<RecordingContainer> container;
    std::shared_ptr<AssetCollectionView> canvas;
    int displays = 0;
    int layoutPasses = 0;
};

}
