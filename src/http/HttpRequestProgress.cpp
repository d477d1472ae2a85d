// Progress of a request: the sizes it announces and the amounts it reports to its queue, delegates and blocks.

#include "http/HttpRequest.h"
#include "http/HttpRequestState.h"
#include "platform/core/MainThread.h"

namespace montrelle {

// Turns a byte count into the fraction an indicator shows, for example 300 of 1200 gives 0.25. A
// zero total or a missing indicator is ignored. The value is set directly on the main thread and
// posted there from any other thread, with the shared progress lock held while the choice is made,
// so that updates from different threads reach the indicator in one order.
void HttpRequest::updateProgressIndicator(HttpProgressDelegate* indicator, uint64_t progress, uint64_t total)
{
    // A download that ended without any length has no fraction to show.
    if (!indicator || total == 0)
        return;
    double fraction = static_cast<double>(progress) / static_cast<double>(total);
    auto& state = HttpRequestState::shared();
    std::lock_guard lock(state.progressLock);
    if (MainThread::isMainThread())
        indicator->setDoubleValue(fraction);
    else
        MainThread::post([indicator, fraction] { indicator->setDoubleValue(fraction); });
}

void HttpRequest::updateProgressIndicators()
{
    // A HEAD twin works for its GET, which reports for both.
    if (mainRequest())
        return;
    // Without accurate progress, only a complete request that has not yet reported gets through,
    // and it reports once; updatedProgress, which the two update methods set, keeps later calls
    // out.
    if (!showAccurateProgress() && (!complete() || updatedProgress()))
        return;
    updateUploadProgress();
    updateDownloadProgress();
}

void HttpRequest::updateUploadProgress()
{
    // Nothing has gone out yet (or the request was cancelled), so there is nothing to move the
    // indicator by.
    if (isCancelled() || totalBytesSent() == 0)
        return;
    uint64_t sent = totalBytesSent();
    uint64_t length = postLength();
    // What the connection took at once is buffered, not sent: it is taken
    // out of the size rather than shown as progress.
    if (uploadBufferSize() == 0 && sent != length) {
        // For example, with a post length of 10000 and a first report of 4096 sent, the buffer
        // size becomes 4096 and the announced size shrinks by 4096; later, 10000 sent shows 5904
        // of 5904.
        setUploadBufferSize(sent);
        incrementUploadSizeBy(-static_cast<int64_t>(sent));
    }
    int64_t amount;
    if (showAccurateProgress()) {
        // The first partial report, the one that only filled the buffer, is not shown.
        if (sent != length && lastBytesSent() == 0)
            return;
        amount = static_cast<int64_t>(sent) - static_cast<int64_t>(lastBytesSent());
    } else {
        // One unit per report, matching the size of 1 that resetProgressForAttempt announces when
        // progress is not accurate.
        amount = 1;
        setUpdatedProgress(true);
    }
    if (amount == 0)
        return;
    uint64_t buffered = uploadBufferSize();
    // The indicator sees the buffered part left out of both counts, while the blocks are given the
    // full post length.
    reportProgress(amount, sent - buffered, length - buffered, length, true);
}

void HttpRequest::removeUploadProgressSoFar()
{
    // Withdraws everything reported as sent so far: queue and delegate counts drop back by that
    // amount, and the indicator is set to 0.
    int64_t amount = -static_cast<int64_t>(totalBytesSent());
    reportProgress(amount, 0, postLength(), postLength(), true);
}

void HttpRequest::updateDownloadProgress()
{
    if (!hasResponseHeaders() || needsRedirect())
        return;
    // With no length known, nothing can be shown until the body has ended.
    if (contentLength() == 0 && !complete())
        return;
    // A resumed download counts what is already on disk. With 4000 bytes on disk, a Content-Length
    // of 6000 and 1500 read, it shows 5500 of 10000.
    uint64_t read = totalBytesRead() + partialDownloadSize();
    uint64_t total = contentLength() + partialDownloadSize();
    int64_t amount;
    if (showAccurateProgress() && contentLength() != 0) {
        amount = static_cast<int64_t>(read) - static_cast<int64_t>(lastBytesRead());
        if (amount == 0)
            return;
    } else {
        // One unit, matching the size of 1 that readResponseHeaders announces when there is no
        // usable length.
        amount = 1;
        setUpdatedProgress(true);
    }
    // A download that completed without any length is whole: its indicator
    // shows 1.0 rather than nothing (or 0/0).
    reportProgress(amount, total == 0 ? 1 : read, total == 0 ? 1 : total, total, false);
    setLastBytesRead(read);
}

void HttpRequest::reportProgress(int64_t amount, uint64_t progress, uint64_t total, uint64_t blockTotal, bool upload)
{
    // Every report is made on the main thread, to the queue first, then to the request's own
    // upload or download delegate, which is also the indicator given the fraction.
    postToMainThread([=](HttpRequest& r) {
        auto moved = upload ? &HttpProgressDelegate::requestDidSendBytes : &HttpProgressDelegate::requestDidReceiveBytes;
        if (auto* queue = r.queue())
            (queue->*moved)(r, amount);
        auto* listener = upload ? r.uploadProgressDelegate() : r.downloadProgressDelegate();
        if (listener)
            (listener->*moved)(r, amount);
        updateProgressIndicator(listener, progress, total);
        SizeBlock block;
        {
            std::lock_guard lock(r.m_publishedLock);
            // The block is copied under the lock and called after the lock is released.
            block = upload ? r.m_published.blocks->bytesSentBlock : r.m_published.blocks->bytesReceivedBlock;
        }
        if (block)
            block(amount, blockTotal);
    });
}

void HttpRequest::incrementUploadSizeBy(int64_t amount)
{
    // Size changes go through the same main-thread path as progress, with the upload flag
    // selecting which pair of calls and block is used.
    announceSizeChange(amount, true);
}

void HttpRequest::incrementDownloadSizeBy(int64_t amount)
{
    announceSizeChange(amount, false);
}

void HttpRequest::announceSizeChange(int64_t amount, bool upload)
{
    // Queue, delegate and block hear the same signed change; a negative amount takes size back, as
    // updateUploadProgress does for buffered bytes.
    postToMainThread([amount, upload](HttpRequest& r) {
        auto change = upload ? &HttpProgressDelegate::requestIncrementUploadSizeBy : &HttpProgressDelegate::requestIncrementDownloadSizeBy;
        if (auto* queue = r.queue())
            (queue->*change)(r, amount);
        if (auto* listener = upload ? r.uploadProgressDelegate() : r.downloadProgressDelegate())
            (listener->*change)(r, amount);
        DeltaBlock block;
        {
            std::lock_guard lock(r.m_publishedLock);
            block = upload ? r.m_published.blocks->uploadSizeIncrementedBlock : r.m_published.blocks->downloadSizeIncrementedBlock;
        }
        if (block)
            block(amount);
    });
}

}
