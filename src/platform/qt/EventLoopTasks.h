#pragma once

class QCoreApplication;

namespace montrelle {

// Runs the main thread's tasks on the application's event loop: each task
// as a queued call, in the order posted; each slice of a long work on a
// zero-interval timer of its own, so that the paints, timers and input that
// came meanwhile go between two slices instead of waiting for the last.
void runMainThreadTasksOnEventLoop(QCoreApplication& app);
// Back to the queue that MainThread::pump() runs, before the loop goes.
void stopRunningMainThreadTasksOnEventLoop();

// The slice of long work the event loop ran last, when it began and ended
// (Clock's seconds): a paint straight after it holds the loop with it.
struct SliceRun {
    double began = 0;
    double ended = 0;
};
SliceRun lastSliceRun();

}
