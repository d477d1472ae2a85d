#include "StreamHarness.h"

#include <gtest/gtest.h>

#include <vector>

namespace montrelle::test {

std::shared_ptr<HttpReadStream> makeStream(const std::string& method, const std::string& url, std::shared_ptr<HttpBodySource> body)
{
    auto parsed = Url::parse(url);
    EXPECT_FALSE(parsed.isError()) << url;
    return HttpReadStream::create(HttpRequestMessage(method, parsed.value()), std::move(body));
}

Exchange runExchange(RunLoop& loop, const std::shared_ptr<HttpReadStream>& stream, size_t readSize, std::chrono::milliseconds timeout)
{
    Exchange out;
    std::vector<uint8_t> buffer(readSize);
    HttpReadStream* raw = stream.get();
    auto noteError = [&] {
        const Error* error = raw->error();
        out.error = error ? *error : Error("Test", 0, "the stream failed without an error");
    };
    auto noteHeader = [&] {
        if (!out.response && raw->responseHeader())
            out.response = *raw->responseHeader();
    };
    stream->setClient([&](HttpReadStream::Event event) {
        ++out.events;
        noteHeader();
        switch (event) {
        case HttpReadStream::HasBytesAvailable: {
            if (!raw->hasBytesAvailable())
                return;
            ssize_t count = raw->read(buffer.data(), buffer.size());
            if (count < 0)
                noteError();
            else
                out.body.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(count));
            break;
        }
        case HttpReadStream::EndEncountered:
            out.ended = true;
            break;
        case HttpReadStream::ErrorOccurred:
            noteError();
            break;
        }
    });
    stream->schedule(loop);
    if (!stream->open()) {
        noteError();
        return out;
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!out.ended && !out.error && std::chrono::steady_clock::now() < deadline)
        loop.runOnce(std::chrono::milliseconds(50));
    noteHeader();
    out.serial = stream->connectionSerial();
    out.reused = stream->connectionWasReused();
    stream->setClient(nullptr);
    return out;
}

}
