#pragma once

#include <chrono>
#include <functional>

namespace montrelle::MainThread {

using Task = std::function<void()>;

// Queues a task to run on the main thread after those queued before it.
// Safe from any thread.
void post(Task task);

// Queues one slice of a long work done a slice at a time: an event loop
// may let its input, timers and paints go before it, where a task keeps
// its place among the tasks. Without such a loop it is a task.
void postSlice(Task task);

bool isMainThread();

// The thread that calls this becomes the main thread (the first thread to
// touch this module is, until then).
void markCurrentThreadAsMain();

// The application hands its event loop's queuing here, for tasks and, if
// it has a way of its own, for slices; until it does, and in headless
// tests, tasks and slices wait in one queue that pump() runs.
using Dispatcher = std::function<void(Task)>;
void setDispatcher(Dispatcher dispatcher, Dispatcher slices = {});

// Runs the tasks queued so far (and those they queue); returns how many ran.
// Main thread only.
size_t pump();

// Pumps until the condition holds or the time is up; answers the condition.
bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

}
