// Reads any bytes as JSON. What reads must write back, compact and indented,
// to a text that reads as an equal value and writes to the same text again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/JsonParser.h"
#include "json/JsonWriter.h"

using namespace montrelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte picks the limit, so unlimited nesting is fuzzed too.
    const uint64_t limits[] = { 512, 0, 1, 3 };
    uint64_t limit = size > 0 ? limits[data[0] % 4] : 512;
    std::string_view text(reinterpret_cast<const char*>(data), size);

    JsonParser parser;
    parser.setMaxDepth(limit);
    auto value = parser.fragmentWithString(text);
    if (!value) {
        if (!parser.errorTrace() || parser.errorTrace()->empty())
            std::abort();
        return 0;
    }
    if (parser.errorTrace())
        std::abort();

    for (bool humanReadable : { false, true }) {
        JsonWriter writer;
        writer.setMaxDepth(limit);
        writer.setHumanReadable(humanReadable);
        writer.setSortKeys(humanReadable);
        auto json = writer.stringWithFragment(*value);
        if (!json)
            std::abort();
        JsonParser again;
        again.setMaxDepth(limit);
        auto reread = again.fragmentWithString(*json);
        if (!reread || !(*reread == *value))
            std::abort();
        if (writer.stringWithFragment(*reread) != json)
            std::abort();
    }
    return 0;
}
