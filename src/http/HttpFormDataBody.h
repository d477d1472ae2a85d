#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/net/HttpBodySource.h"

namespace montrelle {

class FileDescriptor;

// A form body laid out once as a row of pieces: bytes held in memory and
// whole files opened when the layout is made. Each reader made from it goes
// through the pieces from the start, reading files a buffer at a time, so
// that a body of any size is sent without being copied or held whole, and
// a retry sends it again from the same open files.
class HttpFormDataBody {
public:
    void appendBytes(std::string_view bytes);
    // Bytes the caller keeps for the life of the body, shared, not copied.
    void appendSharedBytes(std::shared_ptr<const std::string> bytes);
    // Opens the file now and takes its current length as the part's; an
    // error (from the file system) when it cannot be opened or is no
    // regular file.
    ErrorOr<uint64_t> appendFile(const std::string& path);

    uint64_t size() const { return m_size; }
    bool isEmpty() const { return m_pieces.empty(); }
    std::shared_ptr<HttpBodySource> makeSource() const;

    struct Piece {
        std::shared_ptr<const std::string> bytes;
        std::shared_ptr<const FileDescriptor> file;
        std::string path;
        uint64_t length = 0;
        // Bytes of the body's own, which later text may extend.
        bool own = false;
    };

private:
    std::vector<Piece> m_pieces;
    uint64_t m_size = 0;
};

}
