#pragma once

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

#include "platform/core/Error.h"

namespace montrelle {

// Reads of files that may never answer. A file on a network mount or FUSE
// file system that has stalled (or a kernel file such as /proc/kmsg) can
// keep a read() waiting for good: a regular file always polls ready, so no
// poll tells beforehand, and no signal but a fatal one ends the wait. Each
// read is made here on a reader thread of its own while the caller waits a
// bounded time; one that has not answered by then is given up, its thread
// left to end whenever the file answers. That thread holds nothing of the
// caller's (a descriptor and a buffer of its own) and no lock anybody
// waits for, and it is never joined: a process ending does not wait for it.
class BoundedRead {
public:
    // Far past what a disk, or a network that answers, takes for one read of
    // at most a megabyte; soon enough to tell the user the file is not
    // answering.
    static constexpr std::chrono::milliseconds kAnswerTime { 5000 };
    // Reads that were given up and whose threads still wait for their files,
    // at most: past them every read is refused at once (EAGAIN) until some
    // answer, so that a mount gone dead does not take a thread for every
    // file of it that is asked for.
    static constexpr size_t kMaxUnanswered = 32;
    // The errno of a read given up: the file did not answer in time.
    static constexpr int kNoAnswer = ETIMEDOUT;

    // As ::read(fd, buffer, length) from the descriptor's offset, which it
    // advances; -1 with errno set on failure, kNoAnswer when the file did
    // not answer within `within`. A read interrupted by a signal is made
    // again. Once given up, the descriptor's offset is unknown.
    static ssize_t read(int fd, void* buffer, size_t length, std::chrono::milliseconds within = kAnswerTime);
    // As ::pread(fd, buffer, length, offset), bounded as above; the
    // descriptor's offset is left as it was.
    static ssize_t readAt(int fd, void* buffer, size_t length, off_t offset, std::chrono::milliseconds within = kAnswerTime);
    // As FileDescriptor::readFully, each of its reads bounded as above.
    static ssize_t readFully(int fd, void* buffer, size_t length, std::chrono::milliseconds within = kAnswerTime);

    // Why a read given up failed, to follow the file's name and a colon.
    static std::string noAnswerText();
    // What reading the file at path reports when a read was given up.
    static Error noAnswer(const std::string& path);

    // Reads given up whose threads still wait, process-wide.
    static size_t unanswered();
    // Reads handed to reader threads so far, process-wide: each costs two
    // thread hand-offs, which a loaded machine can make slow.
    static uint64_t readsMade();
};

}
