#pragma once

#include <chrono>
#include <functional>

namespace montrelle::MainThread {

using Task = std::function<void()>;

// Queues a task to run on the main thread after those queued before it.
// Safe from any thread.
void post(Task task);

bool isMainThread();

// The thread that calls this becomes the main thread (the first thread to
// touch this module is, until then).
void markCurrentThreadAsMain();

// The application hands its event loop's queuing here; until it does, and
// in headless tests, tasks wait in a queue that pump() runs.
using Dispatcher = std::function<void(Task)>;
void setDispatcher(Dispatcher dispatcher);

// Runs the tasks queued so far (and those they queue); returns how many ran.
// Main thread only.
size_t pump();

// Pumps until the condition holds or the time is up; answers the condition.
bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

}
