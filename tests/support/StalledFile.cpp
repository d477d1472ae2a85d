/*
 * Serves a one-file FUSE file system from a thread of this process. The constructor opens
 * /dev/fuse, mounts it with that descriptor named in the options, and starts serve(), which reads
 * the kernel's requests from the device and writes one reply to each. Reads inside the answered
 * bytes get those bytes; a read past them is parked by its request id until an interrupt answers
 * it with EINTR or failReads() turns it into EIO. Other threads reach the server only through two
 * eventfds, m_stop and m_fail, and through m_waiting, which mirrors the parked count for
 * readsWaiting().
 */
#include "support/StalledFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace montrelle::test {

namespace {

// The root's node id is fixed by the protocol; the file is the one other node, handed out by
// lookup.
constexpr uint64_t kRoot = FUSE_ROOT_ID;
constexpr uint64_t kFile = 2;

fuse_attr attributesOf(uint64_t node, uint64_t size)
{
    fuse_attr attr {};
    attr.ino = node;
    attr.mode = node == kRoot ? (S_IFDIR | 0755) : (S_IFREG | 0444);
    attr.nlink = node == kRoot ? 2 : 1;
    attr.size = node == kRoot ? 0 : size;
    // The size counted in 512-byte blocks, rounded up: a 1000-byte file gives (1000 + 511) / 512 =
    // 2.
    attr.blocks = (attr.size + 511) / 512;
    attr.blksize = 4096;
    return attr;
}

}

StalledFile::StalledFile(const std::string& folder, const std::string& name, std::vector<uint8_t> answered, uint64_t size)
    : m_mountPoint(folder + "/stalled")
    , m_path(m_mountPoint + "/" + name)
    , m_name(name)
    , m_answered(std::move(answered))
    , m_size(size)
{
    // Mounting needs the folder to exist already.
    std::filesystem::create_directories(m_mountPoint);
    m_device = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (m_device < 0) {
        m_reason = std::string("/dev/fuse cannot be opened: ") + std::strerror(errno);
        return;
    }
    // fd names the connection that serves this mount, rootmode gives the root's type as an octal
    // mode (a folder), and allow_other lets processes of other users see the file.
    std::string options = "fd=" + std::to_string(m_device) + ",rootmode=40000,user_id=" + std::to_string(::getuid())
        + ",group_id=" + std::to_string(::getgid()) + ",allow_other";
    if (::mount("montrelle-stalled", m_mountPoint.c_str(), "fuse.montrelle-stalled", MS_NOSUID | MS_NODEV | MS_RDONLY,
            options.c_str())
        != 0) {
        // No thread is started and m_mounted stays false, so the destructor only closes the device
        // and removes the folder.
        m_reason = std::string("a FUSE file system cannot be mounted here: ") + std::strerror(errno);
        return;
    }
    m_mounted = true;
    m_stop = ::eventfd(0, EFD_CLOEXEC);
    m_fail = ::eventfd(0, EFD_CLOEXEC);
    m_server = std::thread([this] { serve(); });
}

StalledFile::~StalledFile()
{
    // A lazy detach, so the unmount does not wait on a reader still blocked in the file; the
    // server thread is stopped after it.
    if (m_mounted)
        ::umount2(m_mountPoint.c_str(), MNT_DETACH);
    if (m_server.joinable()) {
        // A write makes the eventfd readable, which wakes the server's poll; it returns at once
        // when it sees m_stop.
        uint64_t one = 1;
        (void)!::write(m_stop, &one, sizeof one);
        m_server.join();
    }
    // The connection ends with its device: a read still waiting fails.
    if (m_device >= 0)
        ::close(m_device);
    if (m_stop >= 0)
        ::close(m_stop);
    if (m_fail >= 0)
        ::close(m_fail);
    // Removed last, once unmounted; an error such as a folder still busy is ignored.
    std::error_code ignored;
    std::filesystem::remove(m_mountPoint, ignored);
}

void StalledFile::failReads()
{
    uint64_t one = 1;
    // Only the server thread touches the parked reads, so the switch is signalled to it rather
    // than made here.
    if (m_fail >= 0)
        (void)!::write(m_fail, &one, sizeof one);
}

void StalledFile::serve()
{
    bool failing = false;
    // Room for the largest request the device may hand over, with a mebibyte to spare beyond its
    // minimum.
    std::vector<char> buffer(FUSE_MIN_READ_BUFFER + (1 << 20));
    // Ids of reads received and not yet answered; only this thread uses the set.
    std::set<uint64_t> parked;
    auto reply = [&](uint64_t unique, int error, const void* body, size_t length) {
        fuse_out_header header {};
        header.unique = unique;
        // The protocol carries errors as negated errno values, and an error reply has no body.
        header.error = -error;
        if (error)
            length = 0;
        header.len = uint32_t(sizeof header + length);
        // One write for each answer, as the device takes them.
        iovec parts[2] = { { &header, sizeof header }, { const_cast<void*>(body), length } };
        (void)!::writev(m_device, parts, length ? 2 : 1);
    };
    for (;;) {
        // Stop is checked before fail, and both before the device, so they take effect even while
        // requests keep arriving.
        pollfd watched[3] = { { m_device, POLLIN, 0 }, { m_stop, POLLIN, 0 }, { m_fail, POLLIN, 0 } };
        if (::poll(watched, 3, -1) < 0 && errno == EINTR)
            continue;
        if (watched[1].revents)
            return;
        if (watched[2].revents) {
            uint64_t count;
            (void)!::read(m_fail, &count, sizeof count);
            failing = true;
            for (uint64_t unique : parked)
                reply(unique, EIO, nullptr, 0);
            parked.clear();
            m_waiting = 0;
            continue;
        }
        ssize_t got = ::read(m_device, buffer.data(), buffer.size());
        // ENOENT comes from a request the kernel gave up before it was read; the loop simply reads
        // the next.
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == ENOENT))
            continue;
        // A short read, end of file or any other error (as after the connection ends) ends the
        // thread.
        if (got < ssize_t(sizeof(fuse_in_header)))
            return;
        fuse_in_header in;
        std::memcpy(&in, buffer.data(), sizeof in);
        const char* body = buffer.data() + sizeof in;
        switch (in.opcode) {
        case FUSE_INIT: {
            fuse_init_in asked;
            std::memcpy(&asked, body, sizeof asked);
            fuse_init_out out {};
            out.major = FUSE_KERNEL_VERSION;
            // The lower of the two minor versions, so neither side uses what the other lacks.
            out.minor = std::min<uint32_t>(asked.minor, FUSE_KERNEL_MINOR_VERSION);
            out.max_readahead = asked.max_readahead;
            out.max_write = 4096;
            reply(in.unique, 0, &out, sizeof out);
            break;
        }
        case FUSE_LOOKUP: {
            // The name arrives NUL-terminated after the header; only the root holds the file,
            // under its one name.
            if (in.nodeid != kRoot || m_name != body) {
                reply(in.unique, ENOENT, nullptr, 0);
                break;
            }
            fuse_entry_out out {};
            out.nodeid = kFile;
            out.attr = attributesOf(kFile, m_size);
            reply(in.unique, 0, &out, sizeof out);
            break;
        }
        case FUSE_GETATTR: {
            fuse_attr_out out {};
            // Any node id other than the root's is answered as the file.
            out.attr = attributesOf(in.nodeid, m_size);
            reply(in.unique, 0, &out, sizeof out);
            break;
        }
        case FUSE_OPEN: {
            fuse_open_out out {};
            out.fh = 1;
            // Every read comes here as it is asked, at its own offset: none
            // is answered from a cache, nor read ahead.
            out.open_flags = FOPEN_DIRECT_IO;
            reply(in.unique, 0, &out, sizeof out);
            break;
        }
        case FUSE_READ: {
            fuse_read_in asked;
            std::memcpy(&asked, body, sizeof asked);
            // With 10 answered bytes, a read at offset 4 for 4096 gets min(4096, 10 - 4) = 6
            // bytes; the next read, at offset 10, is parked, or fails with EIO once failing.
            if (asked.offset < m_answered.size()) {
                size_t length = std::min<size_t>(asked.size, m_answered.size() - asked.offset);
                reply(in.unique, 0, m_answered.data() + asked.offset, length);
            } else if (failing) {
                reply(in.unique, EIO, nullptr, 0);
            } else {
                parked.insert(in.unique);
                m_waiting = int(parked.size());
            }
            break;
        }
        case FUSE_INTERRUPT: {
            fuse_interrupt_in interrupted;
            std::memcpy(&interrupted, body, sizeof interrupted);
            // The interrupt names the request it stops; one not parked (already answered) is
            // ignored, and the interrupt itself gets no reply.
            if (parked.erase(interrupted.unique)) {
                m_waiting = int(parked.size());
                reply(interrupted.unique, EINTR, nullptr, 0);
            }
            break;
        }
        // Forget requests take no reply.
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET:
            break;
        case FUSE_FLUSH:
        case FUSE_RELEASE:
        case FUSE_RELEASEDIR:
            reply(in.unique, 0, nullptr, 0);
            break;
        default:
            // Everything this file system does not serve is refused as not implemented.
            reply(in.unique, ENOSYS, nullptr, 0);
        }
    }
}

}
