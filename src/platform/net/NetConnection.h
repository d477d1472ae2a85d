#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/Error.h"
#include "platform/net/TlsSettings.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace montrelle {

// One non-blocking socket, plain or wrapped in TLS. Owns the descriptor and
// closes it when destroyed.
class NetConnection {
public:
    enum class Io { Done,
        WantRead,
        WantWrite,
        Closed,
        Failed };
    struct Result {
        Io status = Io::Done;
        size_t count = 0;
        Error error;
    };

    explicit NetConnection(int fd);
    ~NetConnection();
    NetConnection(const NetConnection&) = delete;
    NetConnection& operator=(const NetConnection&) = delete;

    int fd() const { return m_fd; }
    uint64_t serial() const { return m_serial; }
    bool isTls() const { return m_ssl != nullptr; }

    // Begins a client handshake for `host` (the name to check and to send
    // as SNI unless it is an address literal); handshake() drives it.
    ErrorOr<void> startTls(const std::string& host, const TlsSettings& settings);
    Result handshake();

    Result read(uint8_t* buffer, size_t size);
    Result write(const uint8_t* buffer, size_t size);
    // Decrypted bytes already held in TLS buffers.
    bool hasPendingInput() const;

private:
    Result sslResult(int returned, const char* what);

    int m_fd;
    uint64_t m_serial;
    SSL_CTX* m_context = nullptr;
    SSL* m_ssl = nullptr;
};

}
