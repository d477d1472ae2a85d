#pragma once

#include <optional>
#include <string>

namespace montrelle {

// One request to put a node into the source outline.
struct TreeAdditionObj {
    std::optional<std::string> nodeURL;
    std::string nodeName;
    bool selectItsParent = false;
};

}
