#pragma once

#include <functional>

namespace montrelle::FirstPaint {

// Work a start can do once its first window is on the screen: from hold()
// until a window of the application has painted, later() keeps its tasks,
// and they run on the main thread right after that paint, in order. At any
// other time (no hold, or the paint done) later() runs the task at once, so
// code that is not starting the application sees no change.
void hold();
void later(std::function<void()> task);

// Runs what is still kept (the application ends without having painted).
void release();

}
