#pragma once

#include <QPainterPath>

namespace montrelle {

class PathData {
public:
    // Non-zero winding, the platform's default, where Qt's is even-odd.
    PathData() { path.setFillRule(Qt::WindingFill); }
    QPainterPath path;
    // QPainterPath starts every path with an implicit move to the origin,
    // so it cannot tell us whether the path has a current point.
    bool hasCurrentPoint = false;
};

}
