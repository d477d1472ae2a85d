#pragma once

#include <chrono>
#include <functional>

namespace montrelle::test {

// Runs `work` on this thread and answers whether it returned within the
// limit. Past the limit, `rescue` is called from another thread, again every
// 10 ms until the work returns, to free what the work is stuck on: a test of
// something that must end fails then instead of hanging until ctest's
// timeout.
bool returnsWithin(std::chrono::milliseconds limit, const std::function<void()>& work, const std::function<void()>& rescue);

}
