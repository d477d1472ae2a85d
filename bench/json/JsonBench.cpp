// Reading and writing a 20 MB document of mixed values, side by side with
// nlohmann::json in the same run. Throughput is the document's size over the
// time of one read or one write.

#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "json/JsonParser.h"
#include "json/JsonWriter.h"

using namespace montrelle;

namespace {

constexpr size_t documentSize = 20 * 1000 * 1000;

// A fixed pseudo-random sequence, so every run measures the same document.
class Draws {
public:
    uint32_t next()
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(m_state >> 33);
    }
    uint32_t below(uint32_t n) { return next() % n; }

private:
    uint64_t m_state = 20261210;
};

std::string word(Draws& draws)
{
    static const char* const words[] = { "collage", "photo", "page", "album", "Montréal", "été", "frame",
        "border", "shadow", "line\\nbreak", "tab\\there", "quote\\\"d", "back\\\\slash", "\\u00e9\\ud83d\\ude00", "emoji 😀", "€uro", "x" };
    return words[draws.below(sizeof words / sizeof *words)];
}

// Records as a social-network answer would hold them: numbers of every form,
// short and long strings, escapes, non-ASCII text, flags, nulls and nesting.
std::string makeDocument()
{
    Draws draws;
    std::string text;
    text.reserve(documentSize + 4096);
    text += "[";
    for (size_t record = 0; text.size() < documentSize; ++record) {
        if (record > 0)
            text += ",\n";
        text += "{\"id\":" + std::to_string(record);
        text += ",\"uid\":\"" + std::to_string(10000000000000000ULL + draws.next()) + "\"";
        text += ",\"name\":\"" + word(draws) + " " + word(draws) + "\"";
        text += ",\"score\":" + std::to_string(draws.below(100000)) + "." + std::to_string(draws.below(1000));
        text += ",\"ratio\":" + std::to_string(draws.below(1000)) + "e-" + std::to_string(draws.below(20));
        text += ",\"delta\":-" + std::to_string(draws.below(1000000));
        text += std::string(",\"active\":") + (draws.below(2) ? "true" : "false");
        text += ",\"parent\":null";
        text += ",\"tags\":[";
        for (uint32_t i = 0, n = draws.below(6); i < n; ++i)
            text += (i ? ",\"" : "\"") + word(draws) + "\"";
        text += "],\"frame\":{\"x\":" + std::to_string(draws.below(4000)) + ",\"y\":" + std::to_string(draws.below(3000))
            + ",\"w\":" + std::to_string(draws.below(4000)) + ".5,\"h\":" + std::to_string(draws.below(3000)) + ".25}";
        text += ",\"caption\":\"";
        for (uint32_t i = 0, n = draws.below(30); i < n; ++i)
            text += word(draws) + " ";
        text += "\"}";
    }
    text += "]";
    return text;
}

const std::string& document()
{
    static const std::string text = makeDocument();
    return text;
}

void BM_Read_Montrelle(benchmark::State& state)
{
    const std::string& text = document();
    JsonParser parser;
    for (auto _ : state) {
        auto value = parser.objectWithString(text);
        if (!value)
            state.SkipWithError("the document did not read");
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Read_Nlohmann(benchmark::State& state)
{
    const std::string& text = document();
    for (auto _ : state) {
        auto value = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Write_Montrelle(benchmark::State& state)
{
    JsonParser parser;
    const auto value = parser.objectWithString(document());
    JsonWriter writer;
    size_t written = 0;
    for (auto _ : state) {
        auto json = writer.stringWithObject(*value);
        if (!json)
            state.SkipWithError("the document did not write");
        written = json ? json->size() : 0;
        benchmark::DoNotOptimize(json);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
}

void BM_Write_Nlohmann(benchmark::State& state)
{
    const auto value = nlohmann::json::parse(document());
    size_t written = 0;
    for (auto _ : state) {
        std::string json = value.dump();
        written = json.size();
        benchmark::DoNotOptimize(json);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
}

}

BENCHMARK(BM_Read_Montrelle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Montrelle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Nlohmann)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
