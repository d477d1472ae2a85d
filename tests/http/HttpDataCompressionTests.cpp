/*
 * Tests the gzip compressor and inflater against Python's gzip and zlib modules and the gzip
 * command-line tool, inside a temporary folder owned by each test's fixture. Reference data is
 * produced by Python scripts, read back as bytes, and then inflated whole, in randomly sized
 * pieces and file to file; every path must give the same bytes. Compressed output is checked by
 * the gzip tool and by a round trip through the decompressor. Other tests fix the error domain,
 * code 11 and exact messages for cut input, output bounds, missing or unwritable files, a source
 * that is also its destination, and the destination's permission bits.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "http/HttpDataCompressor.h"
#include "http/HttpDataDecompressor.h"
#include "http/NetworkRequestError.h"
#include "support/ChildProcess.h"
#include "support/TemporaryFolder.h"

using namespace montrelle;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Reads the whole file as bytes; a file that cannot be opened yields an empty vector rather than
// an error.
Bytes readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // The braced argument is the default-constructed end-of-stream iterator, so this reads until
    // end of file.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    // Write failures are not reported; callers compare contents afterwards instead.
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Builds a deterministic, partly compressible buffer: each index divisible by 3 gets the low byte
// of the seeded generator, and the others cycle through 'a' to 'g'. For example, index 0 is
// random, 1 is 'b', 2 is 'c', 3 is random and 4 is 'e'.
Bytes pattern(size_t length)
{
    Bytes bytes(length);
    std::mt19937 random(17);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = i % 3 ? uint8_t('a' + i % 7) : uint8_t(random());
    return bytes;
}

class Compression : public ::testing::Test {
protected:
    // An empty dir would turn every path below into a path relative to the working directory, so
    // the test stops here instead.
    void SetUp() override { ASSERT_FALSE(dir.empty()); }

    // Runs Python with `dir` as sys.argv[1]; its gzip module is the
    // reference the inflater must agree with.
    void python(const std::string& script)
    {
        // The script is wrapped in single quotes, so scripts may only use double quotes, as every
        // caller does; the folder is passed as argv[1].
        std::string command = "python3 -c '" + script + "' " + dir.string();
        ASSERT_EQ(test::runShell(command).status, 0) << command;
    }

    // Returns the raw exit status so callers can expect success or failure from tools such as gzip
    // -t.
    int shell(const std::string& command) { return test::runShell(command).status; }

    // Inflates in pieces whose sizes the seed draws, up to `largest` bytes.
    static ErrorOr<Bytes> inflateInPieces(const Bytes& input, unsigned seed, size_t largest, uint64_t bound = 0)
    {
        auto decompressor = HttpDataDecompressor::decompressor();
        // A bound of 0 leaves output unlimited here, because the first test inflates megabytes
        // through this helper without passing a bound.
        decompressor->setMaximumOutputLength(bound);
        std::mt19937 random(seed);
        std::uniform_int_distribution<size_t> size(1, largest);
        Bytes joined;
        for (size_t at = 0; at < input.size();) {
            // Clamps the last piece to what is left; with 10 input bytes and largest 7, a draw of
            // 7 is followed by a piece of at most 3.
            size_t piece = std::min(size(random), input.size() - at);
            // An error from any piece is returned at once and discards the output joined so far.
            auto output = MONTRELLE_TRY(decompressor->uncompressBytes(input.data() + at, piece));
            joined.insert(joined.end(), output.begin(), output.end());
            at += piece;
        }
        // Using all the input without reaching the end of the stream is reported with the same -5
        // code that whole-buffer inflation gives for cut input.
        if (!decompressor->streamComplete())
            return HttpDataDecompressor::inflateErrorWithCode(-5);
        return joined;
    }

    // Must stay declared before dir, because members are initialised in declaration order and dir
    // reads this folder's path.
    test::TemporaryFolder m_folder { "montrelle-gzip" };
    fs::path dir = m_folder.fsPath();
};

// Checks all three fields, so any change to the wording of a message breaks these tests.
void expectCompressionError(const Error& error, const std::string& message)
{
    EXPECT_EQ(error.domain, "HttpRequestErrorDomain");
    EXPECT_EQ(error.code, 11);
    EXPECT_EQ(error.message, message);
}

}

TEST_F(Compression, InflatesWhatPythonCompressedInAnyPieceSizes)
{
    struct Case {
        const char* name;
        const char* original; // a Python expression of bytes
        const char* compressed; // a Python expression over `o`
        const char* expected; // what inflating gives, over `o`
    };
    // The later cases show that only what belongs to the first stream is kept: more gzip members
    // are appended, but trailing garbage, and a gzip member after a zlib stream, are dropped.
    const Case cases[] = {
        { "empty", "b\"\"", "gzip.compress(o)", "o" },
        { "one byte", "b\"x\"", "gzip.compress(o)", "o" },
        { "text", "b\"\".join(b\"line %d of the text\\n\" % i for i in range(20000))", "gzip.compress(o, 9)", "o" },
        { "incompressible", "random.Random(3).randbytes(300000)", "gzip.compress(o, 1)", "o" },
        { "4 MB of zeros", "bytes(4 << 20)", "gzip.compress(o)", "o" },
        { "zlib header", "b\"zlib wrapped \" * 5000", "zlib.compress(o)", "o" },
        { "two members", "b\"first member \" * 3000", "gzip.compress(o) + gzip.compress(b\"and the second\")", "o + b\"and the second\"" },
        { "member with an empty one after it", "b\"abc\" * 100", "gzip.compress(o) + gzip.compress(b\"\")", "o" },
        { "trailing garbage", "b\"kept \" * 999", "gzip.compress(o) + b\"\\x00garbage\"", "o" },
        { "zlib stream then more", "b\"only this\" * 99", "zlib.compress(o) + gzip.compress(b\"not this\")", "o" },
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Python writes the compressed bytes to "in" and the expected inflated bytes to "out", so
        // both come from the reference implementation.
        std::string script = "import gzip, zlib, random, sys; d = sys.argv[1]; o = " + std::string(c.original)
            + "; open(d + \"/in\", \"wb\").write(" + c.compressed + "); open(d + \"/out\", \"wb\").write(" + c.expected + ")";
        python(script);
        Bytes compressed = readFile(dir / "in");
        Bytes expected = readFile(dir / "out");

        auto whole = HttpDataDecompressor::uncompressData(compressed);
        ASSERT_FALSE(whole.isError()) << whole.error().message;
        EXPECT_TRUE(*whole == expected);

        // The seed is shifted by ten per case, so each case draws its own piece sizes; for
        // example, the third case with seed 3 uses 23. Pieces of at most one byte feed the
        // inflater byte by byte.
        for (auto [seed, largest] : { std::pair { 1u, size_t(1) }, { 2u, size_t(7) }, { 3u, size_t(1000) }, { 4u, size_t(70000) } }) {
            auto pieces = inflateInPieces(compressed, seed + 10 * unsigned(index), largest);
            ASSERT_FALSE(pieces.isError()) << "pieces up to " << largest << ": " << pieces.error().message;
            EXPECT_TRUE(*pieces == expected) << "pieces up to " << largest;
        }

        // The file-to-file path must agree with the buffer paths on the same input.
        ASSERT_FALSE(HttpDataDecompressor::uncompressDataFromFile(dir / "in", dir / "inflated").isError());
        EXPECT_TRUE(readFile(dir / "inflated") == expected);
        ++index;
    }
}

TEST_F(Compression, OutputIsGzipThatGzipAccepts)
{
    // Lengths around the 256 KiB piece of the file operation: a source that
    // fills whole pieces ends on an empty read and must still get a trailer.
    const size_t lengths[] = { 0, 1, 262143, 262144, 262145, 2 * 262144, 1000000 };
    // For each length, the file path is checked by the gzip tool, and the buffer path by its magic
    // bytes, by gzip -t and by a round trip.
    for (size_t length : lengths) {
        SCOPED_TRACE(length);
        Bytes original = pattern(length);
        writeFile(dir / "plain", original);
        auto compressed = HttpDataCompressor::compressDataFromFile(dir / "plain", dir / "plain.gz");
        ASSERT_FALSE(compressed.isError()) << compressed.error().message;
        EXPECT_EQ(shell("gzip -t " + (dir / "plain.gz").string()), 0);
        ASSERT_EQ(shell("gzip -dc " + (dir / "plain.gz").string() + " > " + (dir / "back").string()), 0);
        EXPECT_TRUE(readFile(dir / "back") == original);

        auto whole = HttpDataCompressor::compressData(original);
        ASSERT_FALSE(whole.isError());
        // Empty input compresses to empty output rather than an empty gzip member, unlike the file
        // path, whose output gzip -t accepted above even at length 0.
        if (length == 0) {
            EXPECT_TRUE(whole->empty());
            continue;
        }
        ASSERT_GE(whole->size(), 2u);
        // These two bytes are the gzip magic number, which tells a gzip wrapper apart from a zlib
        // or raw deflate stream.
        EXPECT_EQ((*whole)[0], 0x1f);
        EXPECT_EQ((*whole)[1], 0x8b);
        writeFile(dir / "whole.gz", *whole);
        EXPECT_EQ(shell("gzip -t " + (dir / "whole.gz").string()), 0);
        auto back = HttpDataDecompressor::uncompressData(*whole);
        ASSERT_FALSE(back.isError());
        EXPECT_TRUE(*back == original);
    }
}

TEST_F(Compression, StreamedPiecesEndWithTheFinishingOne)
{
    Bytes original = pattern(50000);
    auto compressor = HttpDataCompressor::compressor();
    // A new compressor is ready to take data without calling setupStream first.
    ASSERT_TRUE(compressor->streamReady());
    Bytes joined;
    // One-byte pieces give zlib no room by the usual growth step.
    for (size_t at = 0; at < original.size(); at += at < 100 ? 1 : 4999) {
        size_t piece = std::min<size_t>(at < 100 ? 1 : 4999, original.size() - at);
        auto output = compressor->compressBytes(original.data() + at, piece, false);
        ASSERT_FALSE(output.isError()) << output.error().message;
        joined.insert(joined.end(), output->begin(), output->end());
    }
    // Finishing with no input must still emit the buffered data and the gzip trailer.
    auto last = compressor->compressBytes(nullptr, 0, true);
    ASSERT_FALSE(last.isError()) << last.error().message;
    joined.insert(joined.end(), last->begin(), last->end());
    writeFile(dir / "streamed.gz", joined);
    EXPECT_EQ(shell("gzip -t " + (dir / "streamed.gz").string()), 0);
    auto back = HttpDataDecompressor::uncompressData(joined);
    ASSERT_FALSE(back.isError());
    EXPECT_TRUE(*back == original);

    // The stream is over: more data is refused, nothing more comes out.
    auto after = compressor->compressBytes(original.data(), 10, true);
    ASSERT_TRUE(after.isError());
    expectCompressionError(after.error(), "Compression of data failed with code -2");
    // Finishing an ended stream again gives empty output, not an error, unlike passing more data.
    EXPECT_TRUE(compressor->compressBytes(nullptr, 0, true)->empty());

    // Closing and setting up again starts a new stream in the same object.
    ASSERT_FALSE(compressor->closeStream().isError());
    // After closeStream, compressing fails until setupStream builds a new stream.
    EXPECT_FALSE(compressor->streamReady());
    auto unready = compressor->compressBytes(original.data(), 10, true);
    ASSERT_TRUE(unready.isError());
    ASSERT_FALSE(compressor->setupStream().isError());
    auto again = compressor->compressBytes("x", 1, true);
    ASSERT_FALSE(again.isError());
    EXPECT_TRUE(*HttpDataDecompressor::uncompressData(*again) == Bytes { 'x' });
}

TEST_F(Compression, InputCutShortIsAnError)
{
    python("import gzip, sys; open(sys.argv[1] + \"/in\", \"wb\").write(gzip.compress(bytes(range(256)) * 40))");
    Bytes compressed = readFile(dir / "in");
    // Every cut, inside the header, the deflate data or the trailer, fails;
    // none hands back part of the data as if it were all.
    for (size_t cut = 1; cut < compressed.size(); ++cut) {
        // Each prefix keeps the first cut bytes, so every length from 1 byte to all but the last
        // byte is tried.
        Bytes prefix(compressed.begin(), compressed.begin() + long(cut));
        auto whole = HttpDataDecompressor::uncompressData(prefix);
        ASSERT_TRUE(whole.isError()) << "cut at " << cut;
        expectCompressionError(whole.error(), "Decompression of data failed with code -5");
        // The piecewise path must fail for the same prefixes, here with pieces of up to 5 bytes
        // whose sizes depend on the cut.
        ASSERT_TRUE(inflateInPieces(prefix, unsigned(cut), 5).isError()) << "cut at " << cut;
    }
    // Dropping the last four bytes leaves the deflate data whole and cuts only the trailer, so
    // only its missing end can fail the file path.
    writeFile(dir / "cut", Bytes(compressed.begin(), compressed.end() - 4));
    auto file = HttpDataDecompressor::uncompressDataFromFile(dir / "cut", dir / "out");
    ASSERT_TRUE(file.isError());
    expectCompressionError(file.error(), "Decompression of data failed with code -5");
}

TEST_F(Compression, InflatingStopsAtTheCallersBound)
{
    // 10 MiB of zeros compresses to under 20000 bytes, so a small input inflates far past the
    // bound.
    python("import gzip, sys; open(sys.argv[1] + \"/bomb\", \"wb\").write(gzip.compress(bytes(10 << 20), 9))");
    Bytes bomb = readFile(dir / "bomb");
    ASSERT_LT(bomb.size(), 20000u);
    const uint64_t bound = 1 << 20;

    auto whole = HttpDataDecompressor::uncompressData(bomb, bound);
    ASSERT_TRUE(whole.isError());
    expectCompressionError(whole.error(), "Decompression of data failed because it inflates to more than 1048576 bytes");

    auto decompressor = HttpDataDecompressor::decompressor();
    decompressor->setMaximumOutputLength(bound);
    uint64_t total = 0;
    bool refused = false;
    // Feeds 100-byte pieces until one is refused; because the total stays within the bound, no
    // piece may hand back output beyond it before the refusal.
    for (size_t at = 0; at < bomb.size() && !refused; at += 100) {
        auto output = decompressor->uncompressBytes(bomb.data() + at, std::min<size_t>(100, bomb.size() - at));
        if (output.isError())
            refused = true;
        else
            total += output->size();
    }
    EXPECT_TRUE(refused);
    EXPECT_LE(total, bound);
    // Once past the bound, every later piece fails too.
    EXPECT_TRUE(decompressor->uncompressBytes(bomb.data(), 1).isError());

    // The file path stops too, leaving at most the bound's worth of bytes in the destination.
    auto file = HttpDataDecompressor::uncompressDataFromFile(dir / "bomb", dir / "out", bound);
    ASSERT_TRUE(file.isError());
    EXPECT_LE(fs::file_size(dir / "out"), bound);

    // A bound lowered below what has come out already holds too.
    auto lowered = HttpDataDecompressor::decompressor();
    // Without a bound, the first 1000 bytes inflate fine; the bound of 10 set afterwards is
    // already below what came out.
    ASSERT_FALSE(lowered->uncompressBytes(bomb.data(), 1000).isError());
    lowered->setMaximumOutputLength(10);
    EXPECT_TRUE(lowered->uncompressBytes(bomb.data() + 1000, 1000).isError());

    // A bound equal to the exact inflated size, 10485760 bytes, succeeds, so reaching the bound is
    // allowed and only going past it fails.
    auto exact = HttpDataDecompressor::uncompressData(bomb, 10 << 20);
    ASSERT_FALSE(exact.isError());
    EXPECT_EQ(exact->size(), size_t(10 << 20));
}

TEST_F(Compression, FailuresCarryTheirMessages)
{
    const Bytes notCompressed = { 'p', 'l', 'a', 'i', 'n', ' ', 't', 'e', 'x', 't' };
    auto corrupt = HttpDataDecompressor::uncompressData(notCompressed);
    ASSERT_TRUE(corrupt.isError());
    expectCompressionError(corrupt.error(), "Decompression of data failed with code -3");

    // Empty input gives empty output in both directions rather than an error.
    EXPECT_TRUE(HttpDataDecompressor::uncompressData({})->empty());
    EXPECT_TRUE(HttpDataCompressor::compressData({})->empty());

    const std::string missing = (dir / "missing").string();
    const std::string out = (dir / "out").string();
    // A missing source still leaves an empty destination file behind, as the next two checks
    // confirm.
    auto noSource = HttpDataCompressor::compressDataFromFile(missing, out);
    ASSERT_TRUE(noSource.isError());
    expectCompressionError(noSource.error(), "Compression of " + missing + " failed the file does not exist");
    EXPECT_TRUE(fs::exists(out));
    EXPECT_EQ(fs::file_size(out), 0u);

    auto noSourceInflating = HttpDataDecompressor::uncompressDataFromFile(missing, out);
    ASSERT_TRUE(noSourceInflating.isError());
    expectCompressionError(noSourceInflating.error(), "Decompression of " + missing + " failed the file does not exist");

    writeFile(dir / "plain", notCompressed);
    const std::string plain = (dir / "plain").string();
    const std::string nowhere = (dir / "no-folder" / "out").string();
    auto noDestination = HttpDataCompressor::compressDataFromFile(plain, nowhere);
    ASSERT_TRUE(noDestination.isError());
    expectCompressionError(noDestination.error(), "Compression of " + plain + " failed because we were to create a file at " + nowhere);

    // The folder opens but cannot be read as a file, so the read fails and the error carries an
    // underlying cause.
    auto unreadable = HttpDataDecompressor::uncompressDataFromFile(dir.string(), out);
    ASSERT_TRUE(unreadable.isError());
    expectCompressionError(unreadable.error(), "Decompression of " + dir.string() + " failed because we were unable to read from the source data file");
    ASSERT_TRUE(unreadable.error().underlying);

    // The file path reports a bad stream with the same message as the buffer path, naming "data"
    // rather than the path.
    auto notGzipFile = HttpDataDecompressor::uncompressDataFromFile(plain, out);
    ASSERT_TRUE(notGzipFile.isError());
    expectCompressionError(notGzipFile.error(), "Decompression of data failed with code -3");

    // Writes to /dev/full fail because the device reports no space; the check is skipped where the
    // device does not exist.
    if (fs::exists("/dev/full")) {
        auto full = HttpDataCompressor::compressDataFromFile(plain, "/dev/full");
        ASSERT_TRUE(full.isError());
        expectCompressionError(full.error(), "Compression of " + plain + " failed because we were unable to write to the destination data file at /dev/full");
    }
}

TEST_F(Compression, ASourceIsNeverItsOwnDestination)
{
    const Bytes original = pattern(1000);
    writeFile(dir / "data", original);
    fs::create_symlink(dir / "data", dir / "alias");
    // The source is refused as a destination both by its own name and through a symlink, and it
    // must be left unchanged either way.
    for (const char* destination : { "data", "alias" }) {
        auto same = HttpDataCompressor::compressDataFromFile(dir / "data", dir / destination);
        ASSERT_TRUE(same.isError()) << destination;
        EXPECT_EQ(same.error().code, 11);
        // Inflating from the symlink into its own target is refused too.
        EXPECT_TRUE(HttpDataDecompressor::uncompressDataFromFile(dir / "alias", dir / "data").isError());
        EXPECT_TRUE(readFile(dir / "data") == original) << destination;
    }
}

TEST_F(Compression, DestinationIsPrivateToTheUser)
{
    writeFile(dir / "plain", pattern(10));
    ASSERT_FALSE(HttpDataCompressor::compressDataFromFile(dir / "plain", dir / "plain.gz").isError());
    // Zero-initialised so no garbage can be read if stat fails before the assertion stops the
    // test.
    struct stat info { };
    ASSERT_EQ(stat((dir / "plain.gz").c_str(), &info), 0);
    // Masking with 0777 drops the file type bits, leaving only the permissions, which must be read
    // and write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}
