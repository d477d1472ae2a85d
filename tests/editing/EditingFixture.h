/*
 * Sets up a test fixture with a window, a canvas container and a page canvas, and drives them with
 * synthetic mouse and key events sent through the window. CountingEditor stands in for the editor
 * that the container calls back into, and counts its change, removal and clear requests so tests
 * can check them. The constructor links the container, canvas and editor to each other before any
 * event is sent. The helpers then add items to the page and send presses, drags and releases
 * stamped with a running clock. expectRect compares rectangles one field at a time within a
 * tolerance.
 */
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "canvas/AssetCollectionView.h"
#include "canvas/AssetCollectionViewNode.h"
#include "canvas/CanvasEditor.h"
#include "canvas/SlideCarrierView.h"
#include "canvas/SlideImageView.h"
#include "editing/SuperAssetCollectionView.h"
#include "layout/LayoutValue.h"
#include "models/Asset.h"
#include "platform/archive/UserDefaults.h"
#include "platform/core/MainThread.h"
#include "platform/core/UndoManager.h"
#include "platform/gui/Window.h"
#include "support/CanvasFixture.h"
#include "support/TemporaryFolder.h"

namespace montrelle::test {

// The editor as the container sees it: counts what it is asked.
class CountingEditor : public CanvasEditor {
public:
    AssetCollectionView* getacv() override { return canvas; }
    void showTextView() override { }
    void hideTextView() override { }
    void updateChangeCount(int change) override
    {
        // Only a change value of 0 is counted; calls with any other value leave the counter
        // unchanged.
        if (change == 0)
            ++changes;
    }
    void removeViewNode() override { ++removals; }
    void deleteImage() override { ++clears; }

    // Not owned: the fixture's canvas shared_ptr keeps the view alive.
    AssetCollectionView* canvas = nullptr;
    int changes = 0;
    int removals = 0;
    int clears = 0;
};

// A 600 × 400 window whose content is the real canvas container, with a
// 400 × 300 page canvas at a fractional origin inside it, so that every
// conversion between the page and the container shows. Events go through
// the window, as the host delivers them.
class EditingFixture : public ::testing::Test {
protected:
    static constexpr Point kCanvasOrigin { 50.5, 40.5 };

    EditingFixture()
    {
        MainThread::markCurrentThreadAsMain();
        // The defaults folder is a member declared first, so it exists before the constructor body
        // runs and outlives every view.
        UserDefaults::standard().setStorageFolder(defaultsFolder.path());
        container = std::make_shared<SuperAssetCollectionView>(Rect { 0, 0, 600, 400 });
        window.setContentView(container);
        window.setUndoManager(std::make_shared<UndoManager>());
        window.makeKeyWindow();
        canvas = std::make_shared<AssetCollectionView>(Rect { kCanvasOrigin, Size { 400, 300 } }, layoutvalue::kFreeStyle);
        container->addSubview(canvas);
        // The container and canvas each hold a raw pointer to the other, and the container holds
        // one to the editor; all three must be set before events arrive.
        container->setacv(canvas.get());
        container->setbvc(&editor);
        editor.canvas = canvas.get();
        canvas->setsacv(container.get());
        canvas->awakeFromNib();
        canvas->setLayoutPass([](AssetCollectionView&) { });
        container->hideShapeView();
        setLayout(layoutvalue::kFreeStyle);
    }

    void setLayout(int layout) { canvas->setLayoutValue(layout); }

    SlideCarrierView& addItem(const Rect& frame, double rotation = 0, Size picture = { 40, 30 }, bool isText = false)
    {
        // Text items get an empty picture size whatever picture is passed.
        return addItemNode(*canvas, container.get(), frame, rotation, isText, isText ? Size {} : picture);
    }

    // Window (= container) point of a point of a view.
    Point at(const View& view, Point p) const { return view.convertPointToView(p, nullptr); }

    void send(Event::Type type, Point p, uint32_t flags = 0)
    {
        window.sendEvent(Event::mouse(type, p, flags, clock));
    }
    void press(Point p, uint32_t flags = 0)
    {
        clock += 10; // far from the last press: a single click
        send(Event::Type::LeftMouseDown, p, flags);
    }
    void dragTo(Point p, uint32_t flags = 0) { send(Event::Type::LeftMouseDragged, p, flags); }
    void release(Point p, uint32_t flags = 0) { send(Event::Type::LeftMouseUp, p, flags); }
    void click(Point p, uint32_t flags = 0)
    {
        press(p, flags);
        release(p, flags);
    }
    void doubleClick(Point p)
    {
        click(p);
        // The first click stamps its press at clock + 10, say 110; this press lands at 110.1,
        // close enough to count as the second click.
        clock += 0.1;
        // Sent directly rather than through press(), which would add 10 to the clock and make it a
        // single click.
        send(Event::Type::LeftMouseDown, p);
        release(p);
    }
    void moveTo(Point p) { send(Event::Type::MouseMoved, p); }

    ShapeView& shape() { return container->shapeViewnode(); }
    editing::ImageView& photoOverlay() { return container->imageViewnode(); }

    TemporaryFolder defaultsFolder { "montrelle-editing" };
    Window window { Size { 600, 400 } };
    CountingEditor editor;
    // Declared after the editor, so the container is destroyed first, while the editor it points
    // to still exists.
    std::shared_ptr<SuperAssetCollectionView> container;
    std::shared_ptr<AssetCollectionView> canvas;
    double clock = 100;
};

// The small default tolerance absorbs floating-point error from converting through the fractional
// canvas origin.
inline void expectRect(const Rect& actual, const Rect& expected, double tolerance = 1e-9)
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
    EXPECT_NEAR(actual.width(), expected.width(), tolerance);
    EXPECT_NEAR(actual.height(), expected.height(), tolerance);
}

}
