#include "platform/core/BoundedRead.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/core/FileDescriptor.h"
#include "platform/core/SystemError.h"
#include "platform/core/Thread.h"

namespace montrelle {

namespace {

// One read handed to a reader thread. The thread reads with a descriptor
// and a buffer of its own, and hands the bytes to the caller's buffer only
// while the caller still waits: one that gave up may have closed its
// descriptor and freed its buffer long before the file answers.
struct Request {
    FileDescriptor file;
    void* destination = nullptr;
    size_t length = 0;
    // Where a pread starts; -1 for a read from the descriptor's offset.
    off_t offset = -1;
    ssize_t got = -1;
    int error = 0;
    bool done = false;
    bool givenUp = false;
    std::condition_variable answered;
};

// The reader threads, kept a while once idle, since a photo is read in a
// few dozen reads and a thread for each would cost more than most of them.
// Made once and never torn down: a thread still waiting for a file when the
// process ends must find it.
class Readers {
public:
    static Readers& shared()
    {
        static auto* readers = new Readers;
        return *readers;
    }

    ssize_t read(int fd, void* buffer, size_t length, off_t offset, std::chrono::milliseconds within)
    {
        auto request = std::make_shared<Request>();
        request->file = FileDescriptor(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
        if (!request->file.isOpen())
            return -1;
        request->destination = buffer;
        request->length = length;
        request->offset = offset;
        std::unique_lock lock(m_mutex);
        if (m_unanswered >= BoundedRead::kMaxUnanswered) {
            errno = EAGAIN;
            return -1;
        }
        m_queue.push_back(request);
        ++m_made;
        // A waiting thread takes each request queued; past them a new one
        // is started, so that no read waits behind one that never answers.
        if (m_waiting >= m_queue.size()) {
            m_work.notify_one();
        } else if (Thread::detach("file reader", [this] { serve(); }).isError()) {
            // No thread to be had: read here, unbounded rather than never.
            std::erase(m_queue, request);
            lock.unlock();
            return readAgainAfterSignals(fd, buffer, length, offset);
        }
        if (!request->answered.wait_for(lock, within, [&] { return request->done; })) {
            request->givenUp = true;
            ++m_unanswered;
            errno = BoundedRead::kNoAnswer;
            return -1;
        }
        if (request->got < 0)
            errno = request->error;
        return request->got;
    }

    size_t unanswered()
    {
        std::lock_guard lock(m_mutex);
        return m_unanswered;
    }

    uint64_t readsMade()
    {
        std::lock_guard lock(m_mutex);
        return m_made;
    }

private:
    static constexpr std::chrono::seconds kIdleTime { 30 };

    static ssize_t readAgainAfterSignals(int fd, void* buffer, size_t length, off_t offset)
    {
        ssize_t got;
        do
            got = offset < 0 ? ::read(fd, buffer, length) : ::pread(fd, buffer, length, offset);
        while (got < 0 && errno == EINTR);
        return got;
    }

    void serve()
    {
        // Kept from read to read: most are of the same few sizes.
        std::vector<uint8_t> bytes;
        std::unique_lock lock(m_mutex);
        for (;;) {
            ++m_waiting;
            bool work = m_work.wait_for(lock, kIdleTime, [&] { return !m_queue.empty(); });
            --m_waiting;
            if (!work)
                return;
            std::shared_ptr<Request> request = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            if (bytes.size() < request->length)
                bytes.resize(request->length);
            ssize_t got = readAgainAfterSignals(request->file.get(), bytes.data(), request->length, request->offset);
            int error = errno;
            request->file = FileDescriptor();
            lock.lock();
            request->got = got;
            request->error = error;
            request->done = true;
            if (request->givenUp) {
                --m_unanswered;
                continue;
            }
            if (got > 0)
                std::memcpy(request->destination, bytes.data(), size_t(got));
            request->answered.notify_one();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_work;
    std::deque<std::shared_ptr<Request>> m_queue;
    size_t m_waiting = 0;
    size_t m_unanswered = 0;
    uint64_t m_made = 0;
};

}

ssize_t BoundedRead::read(int fd, void* buffer, size_t length, std::chrono::milliseconds within)
{
    return Readers::shared().read(fd, buffer, length, -1, within);
}

ssize_t BoundedRead::readAt(int fd, void* buffer, size_t length, off_t offset, std::chrono::milliseconds within)
{
    if (offset < 0) {
        errno = EINVAL;
        return -1;
    }
    return Readers::shared().read(fd, buffer, length, offset, within);
}

ssize_t BoundedRead::readFully(int fd, void* buffer, size_t length, std::chrono::milliseconds within)
{
    return FileDescriptor::readFully(fd, buffer, length, [within](int file, void* into, size_t most) { return read(file, into, most, within); });
}

std::string BoundedRead::noAnswerText()
{
    return "it did not answer within " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kAnswerTime).count())
        + " seconds (its disk or network may have stalled)";
}

Error BoundedRead::noAnswer(const std::string& path)
{
    return Error(PosixErrorDomain, kNoAnswer, "Cannot read \"" + path + "\": " + noAnswerText() + ".");
}

size_t BoundedRead::unanswered() { return Readers::shared().unanswered(); }

uint64_t BoundedRead::readsMade() { return Readers::shared().readsMade(); }

}
