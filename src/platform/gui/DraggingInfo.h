#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"

namespace montrelle {

// What a drag carries onto a window: the kinds of data on its pasteboard,
// the file paths or colour it holds, and where the pointer is (window
// coordinates, y up).
struct DraggingInfo {
    // Pasteboard kinds.
    static constexpr const char* FilenamesType = "filenames";
    static constexpr const char* ColorType = "color";

    std::vector<std::string> types;
    std::vector<std::string> filenames;
    std::optional<Color> color;
    Point draggingLocation;

    bool hasType(const std::string& type) const { return std::find(types.begin(), types.end(), type) != types.end(); }

    static DraggingInfo files(std::vector<std::string> paths, Point location)
    {
        DraggingInfo info;
        info.types = { FilenamesType };
        info.filenames = std::move(paths);
        info.draggingLocation = location;
        return info;
    }
};

}
