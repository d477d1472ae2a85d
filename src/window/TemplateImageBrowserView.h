#pragma once

#include <vector>

#include <QListWidget>
#include <QRect>

namespace montrelle {

// The template chooser's picture list: its background is a tiled picture
// that scrolls with the cells, drawn under them.
class TemplateImageBrowserView : public QListWidget {
public:
    explicit TemplateImageBrowserView(QWidget* parent = nullptr);

    // The tiles that cover a viewport of that size when the content is
    // scrolled down by `scrolled`, in viewport coordinates (y down): rows
    // anchored to the content's top, columns to the viewport's left.
    static std::vector<QRect> backgroundTiles(QSize viewport, int scrolled, QSize tile);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}
