// Reading and writing JSON side by side with nlohmann::json in the same run,
// on two documents of about 20 MB: mixed values, and many small objects.
// Reading is measured with numbers kept as text (our reader's way) and with
// every number converted to a double. Throughput is the document's size
// over the time of one read or one write. Each work is a pair named
// ".../ours" and ".../peer" (see bench/README.md).
//
// Those rows are warm: the same process reads the document again and again,
// its memory already mapped and its caches full. A user's read is one parse
// in a process that has read nothing yet, so each document is also read
// once in a fresh process (this program run with --read-once) for each
// side, the two taking turns.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "common/ProcessOutput.h"
#include "json/JsonParser.h"
#include "json/JsonWriter.h"
#include "platform/core/FileSystem.h"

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

// Many small objects, as a long list of items answers: a few short members
// each, mostly numbers.
std::string makeSmallObjects()
{
    Draws draws;
    std::string text;
    text.reserve(documentSize + 4096);
    text += "[";
    for (size_t record = 0; text.size() < documentSize; ++record) {
        if (record > 0)
            text += ",";
        text += "{\"id\":" + std::to_string(record) + ",\"x\":" + std::to_string(draws.below(4000)) + "."
            + std::to_string(draws.below(100)) + ",\"y\":-" + std::to_string(draws.below(3000)) + ",\"ok\":"
            + (draws.below(2) ? "true" : "false") + ",\"tag\":\"" + word(draws) + "\"}";
    }
    text += "]";
    return text;
}

enum class Shape { Mixed,
    SmallObjects };

const std::string& document(Shape shape)
{
    static const std::string mixed = makeDocument();
    static const std::string small = makeSmallObjects();
    return shape == Shape::Mixed ? mixed : small;
}

// The sum of every number in the value as a double: what a caller that
// wants the numbers pays on top of the read.
double sumOfNumbers(const JsonValue& value)
{
    if (const JsonNumber* number = value.number())
        return number->doubleValue();
    double sum = 0;
    if (const JsonArray* array = value.array()) {
        for (const JsonValue& element : *array)
            sum += sumOfNumbers(element);
    } else if (const JsonObject* object = value.object()) {
        for (const auto& member : *object)
            sum += sumOfNumbers(member.second);
    }
    return sum;
}

double sumOfNumbers(const nlohmann::json& value)
{
    if (value.is_number())
        return value.get<double>();
    double sum = 0;
    if (value.is_structured()) {
        for (const auto& element : value)
            sum += sumOfNumbers(element);
    }
    return sum;
}

void setBytes(benchmark::State& state, size_t size)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// Our reader keeps each number's text; "as doubles" also converts every
// number, which nlohmann's reader always does while reading.
void readOurs(benchmark::State& state, Shape shape, bool doubles)
{
    const std::string& text = document(shape);
    for (auto _ : state) {
        JsonParser parser;
        auto value = parser.objectWithString(text);
        if (!value) {
            state.SkipWithError("the document did not read");
            return;
        }
        if (doubles)
            benchmark::DoNotOptimize(sumOfNumbers(*value));
        benchmark::DoNotOptimize(value);
    }
    setBytes(state, text.size());
}

void readPeer(benchmark::State& state, Shape shape, bool doubles)
{
    const std::string& text = document(shape);
    for (auto _ : state) {
        auto value = nlohmann::json::parse(text);
        if (doubles)
            benchmark::DoNotOptimize(sumOfNumbers(value));
        benchmark::DoNotOptimize(value);
    }
    setBytes(state, text.size());
    state.SetLabel("nlohmann::json");
}

// Both sides start each write afresh: a new writer (whose buffer would
// otherwise keep the last output's size) and a new string.
void writeOurs(benchmark::State& state, Shape shape)
{
    JsonParser parser;
    const auto value = parser.objectWithString(document(shape));
    size_t written = 0;
    for (auto _ : state) {
        JsonWriter writer;
        auto json = writer.stringWithObject(*value);
        if (!json) {
            state.SkipWithError("the document did not write");
            return;
        }
        written = json->size();
        benchmark::DoNotOptimize(json);
    }
    setBytes(state, written);
}

void writePeer(benchmark::State& state, Shape shape)
{
    const auto value = nlohmann::json::parse(document(shape));
    size_t written = 0;
    for (auto _ : state) {
        std::string json = value.dump();
        written = json.size();
        benchmark::DoNotOptimize(json);
    }
    setBytes(state, written);
    state.SetLabel("nlohmann::json");
}

// The child: reads the file, then parses it once with one side's reader;
// prints the seconds of the parse.
int readOnceChild(const std::string& side, const std::string& path)
{
    auto bytes = FileSystem::readFile(path, 2 * documentSize);
    if (bytes.isError() || bytes->empty())
        return 2;
    std::string text(bytes->begin(), bytes->end());
    bytes->clear();
    bytes->shrink_to_fit();
    auto start = std::chrono::steady_clock::now();
    if (side == "ours") {
        JsonParser parser;
        auto value = parser.objectWithString(text);
        if (!value)
            return 1;
        benchmark::DoNotOptimize(value);
    } else {
        auto value = nlohmann::json::parse(text, nullptr, false);
        if (value.is_discarded())
            return 1;
        benchmark::DoNotOptimize(value);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.9f\n", seconds);
    return 0;
}

std::string documentFile(Shape shape)
{
    namespace fs = std::filesystem;
    fs::path path = fs::temp_directory_path()
        / ("montrelle-bench-json-" + std::to_string(::getpid()) + (shape == Shape::Mixed ? "-mixed" : "-small") + ".json");
    if (!fs::exists(path)) {
        std::ofstream out(path, std::ios::binary);
        out << document(shape);
        if (!out)
            return {};
    }
    return path.string();
}

std::optional<double> readOnce(const std::string& side, const std::string& path)
{
    auto output = bench::processOutput({ "/proc/self/exe", "--read-once", side, path });
    double seconds = 0;
    if (!output || std::sscanf(output->c_str(), "%lf", &seconds) != 1)
        return std::nullopt;
    return seconds;
}

void readOnceInFreshProcesses(benchmark::State& state, Shape shape)
{
    std::string path = documentFile(shape);
    if (path.empty()) {
        state.SkipWithError("the document could not be written");
        return;
    }
    bool peerFirst = true;
    for (auto _ : state) {
        std::optional<double> ours, peer;
        if (peerFirst)
            peer = readOnce("peer", path);
        ours = readOnce("ours", path);
        if (!peerFirst)
            peer = readOnce("peer", path);
        peerFirst = !peerFirst;
        if (!ours || !peer) {
            state.SkipWithError("a reading process failed");
            return;
        }
        state.SetIterationTime(*ours);
        state.counters["peer_s"] = *peer;
    }
    state.SetLabel("nlohmann::json");
}

}

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--read-once") == 0)
        return readOnceChild(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    for (Shape shape : { Shape::Mixed, Shape::SmallObjects }) {
        std::string name = shape == Shape::Mixed ? "20 MB mixed" : "20 MB of small objects";
        for (bool doubles : { false, true }) {
            std::string work = "json/read " + name + (doubles ? ", numbers as doubles/" : ", numbers as text/");
            benchmark::RegisterBenchmark((work + "ours").c_str(), readOurs, shape, doubles)->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((work + "peer").c_str(), readPeer, shape, doubles)->Unit(benchmark::kMillisecond);
        }
        std::string work = "json/write " + name + ", new writer each time/";
        benchmark::RegisterBenchmark((work + "ours").c_str(), writeOurs, shape)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((work + "peer").c_str(), writePeer, shape)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("json/read " + name + ", numbers as text, once in a fresh process").c_str(),
            readOnceInFreshProcesses, shape)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (Shape shape : { Shape::Mixed, Shape::SmallObjects }) {
        std::error_code ignored;
        std::filesystem::remove(documentFile(shape), ignored);
    }
    return 0;
}
