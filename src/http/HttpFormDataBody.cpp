/*
 * Lays a form body out as an ordered list of pieces and hands out readers that walk that list.
 * Each piece is either a string in memory or a file that is already open and has a fixed length.
 * HttpFormDataBody collects the pieces and keeps a running total of their lengths. makeSource
 * copies the list into a FormBodySource with its own position, so several readers made from one
 * body can each go through it from the start. Files are read with pread at that reader's offset, a
 * buffer at a time, and are never loaded whole.
 */
#include "http/HttpFormDataBody.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/core/FileDescriptor.h"
#include "platform/core/SystemError.h"
#include "platform/net/NetError.h"

namespace montrelle {

namespace {

class FormBodySource final : public HttpBodySource {
public:
    explicit FormBodySource(std::vector<HttpFormDataBody::Piece> pieces, uint64_t size)
        : m_pieces(std::move(pieces))
        , m_size(size)
    {
    }

    std::optional<uint64_t> size() const override { return m_size; }
    Error error() const override { return m_error; }

    ssize_t read(uint8_t* buffer, size_t size) override
    {
        // Skips pieces already read to their end. This leaves m_index at the next piece with bytes
        // left, or at the end of the list.
        while (m_index < m_pieces.size() && m_offset == m_pieces[m_index].length) {
            ++m_index;
            m_offset = 0;
        }
        // Returns 0 both at the end of the body and for a zero-size request.
        if (m_index == m_pieces.size() || size == 0)
            return 0;
        const auto& piece = m_pieces[m_index];
        // A read never crosses into the next piece. Example: a 100000-byte piece at offset 65536,
        // read with a 65536-byte buffer, gives wanted = 34464, which is the rest of that piece.
        size_t wanted = static_cast<size_t>(std::min<uint64_t>(size, piece.length - m_offset));
        if (piece.bytes) {
            std::memcpy(buffer, piece.bytes->data() + m_offset, wanted);
            m_offset += wanted;
            return static_cast<ssize_t>(wanted);
        }
        // pread: every reader keeps its own place in the shared open file.
        ssize_t count;
        do {
            count = ::pread(piece.file->get(), buffer, wanted, static_cast<off_t>(m_offset));
        } while (count < 0 && errno == EINTR);
        if (count < 0) {
            m_error = systemError(errno, "Reading " + piece.path + " failed");
            return -1;
        }
        if (count == 0) {
            // The file shrank after its length went into Content-Length.
            m_error = Error(NetError::StreamDomain, NetError::BodyStreamFailure, "The file " + piece.path + " ended early.");
            return -1;
        }
        m_offset += static_cast<uint64_t>(count);
        return count;
    }

private:
    std::vector<HttpFormDataBody::Piece> m_pieces;
    uint64_t m_size;
    // Which piece is being read; m_offset below is the position inside that piece, not inside the
    // whole body.
    size_t m_index = 0;
    uint64_t m_offset = 0;
    Error m_error;
};

}

void HttpFormDataBody::appendBytes(std::string_view bytes)
{
    if (bytes.empty())
        return;
    m_size += bytes.size();
    // Runs of small texts (headers, separators, values) share one piece;
    // a piece a reader already holds is never changed under it.
    if (!m_pieces.empty() && m_pieces.back().own && m_pieces.back().bytes.use_count() == 1) {
        // Example: appendBytes("ab") then appendBytes("cd"), with no makeSource in between, leave
        // one piece "abcd" of length 4. Once makeSource has copied the list, use_count is above
        // one, so the next text starts a new piece.
        auto& last = m_pieces.back();
        // Own pieces are created only on the last line of this method, from a non-const
        // std::string, so the object behind this const pointer was made writable.
        auto grown = std::const_pointer_cast<std::string>(last.bytes);
        grown->append(bytes);
        last.length = grown->size();
        return;
    }
    m_pieces.push_back({ std::make_shared<std::string>(bytes), nullptr, {}, bytes.size(), true });
}

void HttpFormDataBody::appendSharedBytes(std::shared_ptr<const std::string> bytes)
{
    if (!bytes || bytes->empty())
        return;
    m_size += bytes->size();
    auto length = bytes->size();
    m_pieces.push_back({ std::move(bytes), nullptr, {}, length });
}

ErrorOr<uint64_t> HttpFormDataBody::appendFile(const std::string& path)
{
    auto file = std::make_shared<FileDescriptor>(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file->isOpen())
        return systemError(errno, "open");
    struct stat info { };
    if (::fstat(file->get(), &info) != 0)
        return systemError(errno, "fstat");
    if (!S_ISREG(info.st_mode))
        return systemError(S_ISDIR(info.st_mode) ? EISDIR : EINVAL, "open");
    auto length = static_cast<uint64_t>(info.st_size);
    m_size += length;
    // A zero-length file adds no piece, so no reader ever preads it; it still returns 0 as its
    // length.
    if (length)
        m_pieces.push_back({ nullptr, std::move(file), path, length });
    return length;
}

std::shared_ptr<HttpBodySource> HttpFormDataBody::makeSource() const
{
    return std::make_shared<FormBodySource>(m_pieces, m_size);
}

}
