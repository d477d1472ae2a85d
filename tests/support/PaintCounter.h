#pragma once

#include <QEvent>
#include <QObject>

namespace montrelle::test {

// Counts the paints a widget receives, installed as its event filter.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

}
