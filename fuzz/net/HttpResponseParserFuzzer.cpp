#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/net/HttpResponseParser.h"

using namespace montrelle;

// The first byte picks how the input is cut and read: the piece size, a
// HEAD request, and whether body bytes are taken "directly" (as the read
// stream does when it reads the socket into the caller's buffer).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    uint8_t mode = data[0];
    ++data;
    --size;
    size_t piece = 1 + (mode & 0x1f) * 37;
    bool head = mode & 0x20;
    bool direct = mode & 0x40;
    size_t maxBody = (mode & 0x80) ? 3 : SIZE_MAX;

    HttpResponseParser parser(head);
    size_t pos = 0;
    uint64_t body = 0;
    while (pos < size && !parser.messageComplete()) {
        size_t end = std::min(size, pos + piece);
        if (direct && parser.headerComplete()) {
            uint64_t available = parser.directBodyAvailable();
            if (available > 0) {
                size_t take = static_cast<size_t>(std::min<uint64_t>(available, end - pos));
                parser.consumeDirectBody(take);
                body += take;
                pos += take;
                continue;
            }
        }
        auto step = parser.parse(data + pos, end - pos, maxBody);
        if (step.isError())
            return 0;
        if (step->consumed > end - pos || step->bodyOffset + step->bodyLength > step->consumed)
            abort();
        body += step->bodyLength;
        if (step->consumed == 0 && !parser.messageComplete() && !(maxBody == 0))
            abort(); // a parser that takes nothing and is not done would spin its caller
        pos += step->consumed;
    }
    if (body > size)
        abort();
    if (parser.messageComplete()) {
        auto again = parser.parse(data, size, maxBody);
        if (again.isError() || again->consumed != 0)
            abort();
        (void)parser.connectionReusable();
    } else {
        (void)parser.endOfInput();
    }
    return 0;
}
