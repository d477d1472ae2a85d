#pragma once

#include <memory>

namespace montrelle {

class PageCanvas;

// A new page canvas for a document window.
std::shared_ptr<PageCanvas> makePageCanvas();

}
