// The bandwidth throttle every request shares, measured in one-second windows; overspenders pause after theirs.

#include <numeric>

#include "http/HttpRequest.h"
#include "http/HttpRequestState.h"
#include "platform/core/Clock.h"

namespace montrelle {

// A nonzero limit means throttled, and 0 turns the throttle off.
bool HttpRequest::isBandwidthThrottled()
{
    auto& state = HttpRequestState::shared();
    std::lock_guard lock(state.bandwidthThrottlingLock);
    return state.maxBandwidthPerSecond != 0;
}

uint64_t HttpRequest::maxBandwidthPerSecond()
{
    auto& state = HttpRequestState::shared();
    std::lock_guard lock(state.bandwidthThrottlingLock);
    return state.maxBandwidthPerSecond;
}

void HttpRequest::setMaxBandwidthPerSecond(uint64_t bytes)
{
    auto& state = HttpRequestState::shared();
    std::lock_guard lock(state.bandwidthThrottlingLock);
    state.maxBandwidthPerSecond = bytes;
}

// Requests add the bytes they move here. The count belongs to the current one-second window and is
// cleared when that window is recorded.
void HttpRequest::incrementBandwidthUsedInLastSecond(uint64_t bytes)
{
    auto& state = HttpRequestState::shared();
    std::lock_guard lock(state.bandwidthThrottlingLock);
    state.bandwidthUsedInLastSecond += bytes;
}

uint64_t HttpRequest::averageBandwidthUsedPerSecond()
{
    auto& state = HttpRequestState::shared();
    std::lock_guard lock(state.bandwidthThrottlingLock);
    return state.averageBandwidthUsedPerSecond;
}

void HttpRequest::measureBandwidthUsage()
{
    auto& state = HttpRequestState::shared();
    std::lock_guard lock(state.bandwidthThrottlingLock);
    // A window ends at bandwidthMeasurementDate. The first call, or any call after that time,
    // records it and starts the next window.
    if (!state.bandwidthMeasurementDate || *state.bandwidthMeasurementDate < Clock::now())
        recordBandwidthUsage();
    if (state.maxBandwidthPerSecond > 0) {
        // With a limit of 1000 and 1500 used, remaining is -500 and the wake-up comes half a
        // second after the window ends. Right after a window is recorded the count is 0, so there
        // is no pause.
        int64_t remaining = static_cast<int64_t>(state.maxBandwidthPerSecond) - static_cast<int64_t>(state.bandwidthUsedInLastSecond);
        // Overspending a window by x % pauses for x % of a second after it.
        if (remaining < 0)
            state.throttleWakeUpTime = *state.bandwidthMeasurementDate
                + static_cast<double>(-remaining) / static_cast<double>(state.maxBandwidthPerSecond);
    }
}

// Runs under bandwidthThrottlingLock.
void HttpRequest::recordBandwidthUsage()
{
    auto& state = HttpRequestState::shared();
    auto& tracker = state.bandwidthUsageTracker;
    double now = Clock::now();
    // A window with no traffic empties the history, so the average drops straight to 0.
    if (state.bandwidthUsedInLastSecond == 0) {
        tracker.clear();
    } else {
        // Windows that passed unmeasured (or beyond the last five) drop out.
        double left = state.bandwidthMeasurementDate ? *state.bandwidthMeasurementDate - now : 0;
        // left is how far the window's end lies ahead. At 2.5 s past it, left goes -2.5, -1.5,
        // -0.5, dropping three of the oldest entries. The size test keeps at most five before the
        // push, so the average covers up to six windows.
        while ((left < 0 || tracker.size() > 5) && !tracker.empty()) {
            tracker.erase(tracker.begin());
            left += 1;
        }
    }
    tracker.push_back(state.bandwidthUsedInLastSecond);
    state.bandwidthMeasurementDate = now + 1;
    state.bandwidthUsedInLastSecond = 0;
    // The divisor is never zero, because the push above leaves at least one entry.
    state.averageBandwidthUsedPerSecond = std::accumulate(tracker.begin(), tracker.end(), uint64_t(0)) / tracker.size();
}

uint64_t HttpRequest::maxUploadReadLength()
{
    auto& state = HttpRequestState::shared();
    std::lock_guard lock(state.bandwidthThrottlingLock);
    // A read may take a quarter of the per-second limit, cut to what is left of the window. With a
    // limit of 1000 and 800 used, 250 becomes 200; with 1200 used, it becomes 0.
    uint64_t limit = state.maxBandwidthPerSecond;
    uint64_t used = state.bandwidthUsedInLastSecond;
    uint64_t allowance = limit / 4;
    if (limit > 0 && used + allowance > limit)
        allowance = used < limit ? limit - used : 0;
    // Nothing left in this window: throttled requests wait for its end.
    if (allowance == 0 || !state.bandwidthMeasurementDate || *state.bandwidthMeasurementDate < Clock::now())
        state.throttleWakeUpTime = state.bandwidthMeasurementDate;
    return allowance;
}

void HttpRequest::performThrottling()
{
    // Throttling acts on the read stream, so without one there is nothing to schedule.
    if (!m_transfer.readStream)
        return;
    // Measuring first records a finished window and sets the wake-up time this decision reads.
    measureBandwidthUsage();
    if (isBandwidthThrottled()) {
        std::optional<double> wakeUp;
        {
            auto& state = HttpRequestState::shared();
            std::lock_guard lock(state.bandwidthThrottlingLock);
            wakeUp = state.throttleWakeUpTime;
        }
        // With no wake-up time yet, the stream's scheduling is left as it is.
        if (!wakeUp)
            return;
        // Before the wake-up time the stream is taken off its loop; at or after it, the stream is
        // put back.
        if (*wakeUp > Clock::now())
            unscheduleReadStream();
        else
            scheduleReadStream();
    } else {
        scheduleReadStream();
    }
}

}
