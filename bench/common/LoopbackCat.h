#pragma once

// The limit of a download on loopback: one GET sent by hand and the answer
// read off the socket with nothing but read(), as cat would, each piece
// written to a file or dropped. What moving the bytes costs with no HTTP
// client at all.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace montrelle::bench {

// Reads `path` from the server on 127.0.0.1:`port` in pieces of `piece`
// bytes, each written to `fd` (none for -1), headers and all; the bytes
// received, 0 on failure.
inline uint64_t catOverLoopback(int port, const std::string& path, size_t piece, int fd)
{
    int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return 0;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // HTTP/1.0: the server closes the connection at the end of the body.
    std::string request = "GET /" + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    bool failed = connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || write(sock, request.data(), request.size()) != ssize_t(request.size());
    std::vector<uint8_t> buffer(piece);
    uint64_t received = 0;
    ssize_t count = 0;
    while (!failed && (count = read(sock, buffer.data(), buffer.size())) > 0) {
        received += uint64_t(count);
        if (fd >= 0 && write(fd, buffer.data(), size_t(count)) != count)
            failed = true;
    }
    close(sock);
    return failed || count < 0 ? 0 : received;
}

}
