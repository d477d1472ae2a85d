#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QImage>
#include <QPainter>

#include "platform/graphics/GraphicsContext.h"

namespace montrelle {

// The state QPainter doesn't keep for us; the transform and the clip live
// in the painter itself and follow its save and restore.
struct GraphicsState {
    Color fillColor = Color::black();
    Color strokeColor = Color::black();
    double lineWidth = 1;
    GraphicsContext::LineCap lineCap = GraphicsContext::LineCap::Butt;
    GraphicsContext::LineJoin lineJoin = GraphicsContext::LineJoin::Miter;
    double dashPhase = 0;
    std::vector<double> dashLengths;
    double alpha = 1;
    GraphicsContext::BlendMode blendMode = GraphicsContext::BlendMode::Normal;
    bool hasShadow = false;
    Size shadowOffset;
    double shadowBlur = 0;
    Color shadowColor;
};

struct GraphicsContextImpl {
    // ownedSurface, when there is one, is what painter draws into; it is
    // declared first so that it outlives the painter.
    std::unique_ptr<QImage> ownedSurface;
    std::unique_ptr<QPainter> ownedPainter;
    QPainter* basePainter = nullptr;
    // Device pixels of the surface, and the flip that makes y grow upward.
    QRect deviceRect;
    QTransform baseTransform;
    QTransform baseInverse;
    // Pixels per device unit: above 1 on high-density screens, where layers
    // and shadows are made at the screen's own resolution.
    qreal pixelRatio = 1;

    GraphicsState state;
    // A save keeps the painter's transform; the painter's own save, which
    // copies all its state, is made only once a clip is about to change:
    // the layers of a page of thousands of items are mostly saved, moved
    // and restored, never clipped.
    struct SavedState {
        GraphicsState state;
        QTransform transform;
        bool painterSaved = false;
    };
    std::vector<SavedState> savedStates;
    // Screen painting: decodes go to the background (GraphicsContext::setImageArrival).
    std::function<void()> imageArrival;

    struct Layer {
        // The painter keeps the address of its device: the surface must not
        // move when the layer is moved into (or within) the stack.
        std::unique_ptr<QImage> image;
        QPoint origin;
        std::unique_ptr<QPainter> painter;
        GraphicsState stateAtBegin;
        size_t savedDepthAtBegin = 0;
    };
    std::vector<Layer> layers;

    QPainter& painter() { return layers.empty() ? *basePainter : *layers.back().painter; }
    // Before a change of the painter's state that setting its transform
    // back cannot undo (a clip): saves the painter for the innermost save
    // of the current painter, once. Everything else that changes the
    // painter's state puts it back as it was.
    void keepPainterState()
    {
        size_t floor = layers.empty() ? 0 : layers.back().savedDepthAtBegin;
        if (!basePainter || savedStates.size() <= floor || savedStates.back().painterSaved)
            return;
        painter().save();
        savedStates.back().painterSaved = true;
    }

    // Draws onto a painter over the surface: into a bitmap of its own.
    static std::unique_ptr<GraphicsContextImpl> forBitmap(int width, int height);
    // Onto a painter someone else owns, whose device is height units high.
    static std::unique_ptr<GraphicsContextImpl> forPainter(QPainter& painter, QRect deviceRect);
};

}
