#pragma once

#include <optional>

#include "DesktopSession.h"

namespace montrelle::bench {

// An X server of the benchmark program's own for its [window] figures,
// started once and stopped when the program ends; nothing when Xvfb is
// missing or did not start. A program using it builds with the end-to-end
// tests' DesktopSession.
inline const std::optional<VirtualDisplay>& sharedDisplay()
{
    static const std::optional<VirtualDisplay> shared = []() -> std::optional<VirtualDisplay> {
        auto xvfb = findProgram("Xvfb");
        return xvfb ? VirtualDisplay::start(*xvfb) : std::nullopt;
    }();
    return shared;
}

}
