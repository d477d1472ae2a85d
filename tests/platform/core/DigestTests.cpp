/*
 * Checks the digest, Base64, UUID and temporary-file helpers against known answers. Each test
 * feeds fixed inputs through one helper and compares the text it returns with an expected string.
 * The two local helpers turn digest bytes into lower-case hex and hex text back into bytes, so the
 * vectors can be written as text. The temporary-file tests change the process umask and TMPDIR,
 * which the whole process shares, and put both back before they end.
 */
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/core/Base64.h"
#include "platform/core/Digest.h"
#include "platform/core/TemporaryFile.h"
#include "platform/core/Uuid.h"
#include "support/TemporaryFolder.h"

using namespace montrelle;

namespace {

// Lower case, because the expected digests below are written that way; hexString itself defaults
// to upper case, as a later test shows.
std::string hex(std::span<const uint8_t> bytes)
{
    return Digest::hexString(bytes, false);
}

// Reads pairs of hex digits into bytes, so "0b0b" becomes { 0x0b, 0x0b }. The loop stops when
// fewer than two characters remain, so an odd trailing digit is dropped, and std::stoi throws on a
// pair that is not hex.
std::vector<uint8_t> fromHex(std::string_view text)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(uint8_t(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return bytes;
}

}

// Each pair is an input and its expected digest in lower-case hex; the empty input comes first and
// still has a digest of its own.
TEST(Digest, MD5MatchesTheVectorsOfRFC1321)
{
    const std::pair<const char*, const char*> vectors[] = {
        { "", "d41d8cd98f00b204e9800998ecf8427e" },
        { "a", "0cc175b9c0f1b6a831c399e269772661" },
        { "abc", "900150983cd24fb0d6963f7d28e17f72" },
        { "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
        { "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
        { "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f" },
        { "12345678901234567890123456789012345678901234567890123456789012345678901234567890", "57edf4a22be3c955ac49da2e2107b67a" },
    };
    // The input is quoted in the failure message so that an empty input shows as "" rather than as
    // nothing.
    for (auto [input, expected] : vectors)
        EXPECT_EQ(hex(Digest::md5(Digest::bytesOf(input))), expected) << '"' << input << '"';
}

TEST(Digest, SHAMatchesTheFIPSExamples)
{
    // A million bytes runs the hash over 15,625 blocks of 64 bytes, not only over the padding of a
    // short message.
    const std::string million(1000000, 'a');
    struct Case {
        std::string input;
        const char* sha1;
        const char* sha256;
    };
    const Case cases[] = {
        { "", "da39a3ee5e6b4b0d3255bfef95601890afd80709", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc", "a9993e364706816aba3e25717850c26c9cd0d89d", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
        { million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f", "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
    };
    for (const Case& c : cases) {
        // Only the size goes into the failure message, so the million-byte case does not flood the
        // log.
        EXPECT_EQ(hex(Digest::sha1(Digest::bytesOf(c.input))), c.sha1) << c.input.size() << " bytes";
        EXPECT_EQ(hex(Digest::sha256(Digest::bytesOf(c.input))), c.sha256) << c.input.size() << " bytes";
    }
}

TEST(Digest, HMACMatchesRFC4231AndRFC2202)
{
    struct Case {
        std::vector<uint8_t> key;
        std::vector<uint8_t> data;
        const char* expected;
    };
    // jefe and question are reused by the SHA-1 check below, so the same key and data are checked
    // under both hashes.
    const std::vector<uint8_t> jefe = fromHex("4a656665");
    const std::vector<uint8_t> question = fromHex("7768617420646f2079612077616e7420666f72206e6f7468696e673f");
    // The keys are 20, 4, 20, 25 and 131 bytes long, and the data ranges from 8 to 50 bytes. Only
    // the 131-byte key is longer than the 64-byte block of SHA-256.
    const Case sha256[] = {
        { std::vector<uint8_t>(20, 0x0b), fromHex("4869205468657265"), "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7" },
        { jefe, question, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843" },
        { std::vector<uint8_t>(20, 0xaa), std::vector<uint8_t>(50, 0xdd), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe" },
        { fromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::vector<uint8_t>(50, 0xcd),
            "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b" },
        // Keys longer than the block are hashed first.
        { std::vector<uint8_t>(131, 0xaa), fromHex("54657374205573696e67204c6172676572205468616e20426c6f636b2d53697a65204b6579202d2048617368204b6579204669727374"),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54" },
    };
    for (const Case& c : sha256)
        EXPECT_EQ(hex(Digest::hmacSHA256(c.key, c.data)), c.expected);
    // Both SHA-1 checks reuse key and data pairs from the SHA-256 cases above.
    EXPECT_EQ(hex(Digest::hmacSHA1(jefe, question)), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    EXPECT_EQ(hex(Digest::hmacSHA1(std::vector<uint8_t>(20, 0x0b), fromHex("4869205468657265"))), "b617318655057264e28bc0b6fb378c8ef146be00");
    // An empty key is a key of its own, not a missing one.
    EXPECT_EQ(hex(Digest::hmacSHA256({}, {})), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

TEST(Digest, HexStringIsUpperCaseByDefault)
{
    // 0x00 checks that leading zeros are kept, and 0xab and 0xff check that letters are used for
    // values above 9.
    const uint8_t bytes[] = { 0x00, 0x9f, 0xab, 0xff };
    EXPECT_EQ(Digest::hexString(bytes), "009FABFF");
    EXPECT_EQ(Digest::hexString(bytes, false), "009fabff");
}

TEST(Base64, EncodesAndDecodesTheVectorsOfRFC4648)
{
    // Inputs of one to six bytes cover every remainder modulo three, so the checks include two
    // padding characters, one, and none.
    const std::pair<const char*, const char*> vectors[] = {
        { "", "" },
        { "f", "Zg==" },
        { "fo", "Zm8=" },
        { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" },
        { "fooba", "Zm9vYmE=" },
        { "foobar", "Zm9vYmFy" },
    };
    for (auto [plain, encoded] : vectors) {
        EXPECT_EQ(Base64::encode(Digest::bytesOf(plain)), encoded);
        // Each encoded form is decoded again and must give back the plain text, so encode and
        // decode are checked as a round trip.
        auto decoded = Base64::decode(encoded);
        // ASSERT stops this iteration before the empty result would be dereferenced on the next
        // line.
        ASSERT_TRUE(decoded) << encoded;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), plain);
    }
    // 0xfb 0xff 0xbf split into 6-bit groups is 62, 63, 62, 63, the two values that map to neither
    // letters nor digits.
    const uint8_t high[] = { 0xfb, 0xff, 0xbf };
    EXPECT_EQ(Base64::encode(high), "+/+/");
    // A long input comes out on one line, as an Authorization header needs.
    EXPECT_EQ(Base64::encode(std::vector<uint8_t>(100, 'x')).find('\n'), std::string::npos);
}

TEST(Base64, RefusesWhatIsNotBase64)
{
    // Each string breaks one rule. In order: a length that is not a multiple of four, no padding,
    // three padding characters, a newline, a space, a character outside the alphabet, padding at
    // the start, data after padding, and padding inside a group.
    for (const char* text : { "Zg=", "Zg", "Z===", "Zm9v\n", "Zm 9v", "Zm9v!A==", "=Zm9", "Zg==Zg==", "Zm=v" })
        EXPECT_FALSE(Base64::decode(text)) << '"' << text << '"';
}

TEST(Uuid, IsCanonicalUpperCaseAndNew)
{
    std::set<std::string> seen;
    // 200 identifiers are each checked for shape and collected in a set; a repeat would leave the
    // set smaller than 200.
    for (int i = 0; i < 200; ++i) {
        std::string uuid = Uuid::createString();
        ASSERT_EQ(uuid.size(), 36u);
        for (size_t at = 0; at < uuid.size(); ++at) {
            // Indexes 8, 13, 18 and 23 are where the hyphens fall in the 8-4-4-4-12 grouping of 36
            // characters.
            if (at == 8 || at == 13 || at == 18 || at == 23)
                ASSERT_EQ(uuid[at], '-') << uuid;
            else
                ASSERT_TRUE((uuid[at] >= '0' && uuid[at] <= '9') || (uuid[at] >= 'A' && uuid[at] <= 'F')) << uuid;
        }
        // Index 14 holds the version digit, which is 4 for a random UUID. Index 19 holds the
        // variant digit, which must be 8, 9, A or B.
        EXPECT_EQ(uuid[14], '4') << uuid;
        EXPECT_NE(std::string("89AB").find(uuid[19]), std::string::npos) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(TemporaryFile, IsNewAndPrivateToTheUser)
{
    test::TemporaryFolder folder { "montrelle-tmp" };
    const std::string& dir = folder.path();
    ASSERT_FALSE(dir.empty());
    // With the umask at zero nothing is masked off, so the 0600 seen below must come from create
    // itself. The old mask is restored as soon as both files exist.
    mode_t old = umask(0);
    auto first = TemporaryFile::create(dir);
    auto second = TemporaryFile::create(dir);
    umask(old);
    ASSERT_FALSE(first.isError()) << first.error().message;
    ASSERT_FALSE(second.isError());
    EXPECT_NE(first->path(), second->path());
    // rfind starting at 0 can only match at index 0, so this is a prefix test: the file lies in
    // dir.
    EXPECT_EQ(first->path().rfind(dir + "/", 0), 0u);
    struct stat info { };
    ASSERT_EQ(stat(first->path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The descriptor must be open for writing.
    EXPECT_EQ(write(first->fd(), "x", 1), 1);

    // A parent folder that does not exist must come back as an error carrying ENOENT as its code.
    auto nowhere = TemporaryFile::create(dir + "/missing");
    ASSERT_TRUE(nowhere.isError());
    EXPECT_EQ(nowhere.error().code, ENOENT);
}

TEST(TemporaryFile, NamesFollowTMPDIR)
{
    // The value is copied before setenv, since the pointer getenv returns may not survive a change
    // to the environment.
    const char* saved = getenv("TMPDIR");
    std::string restore = saved ? saved : "";
    // Given with a trailing slash, TMPDIR comes back from temporaryDirectory without it, and
    // uniquePath names an entry directly inside it.
    setenv("TMPDIR", "/var/tmp/", 1);
    EXPECT_EQ(TemporaryFile::temporaryDirectory(), "/var/tmp");
    EXPECT_EQ(TemporaryFile::uniquePath().rfind("/var/tmp/", 0), 0u);
    // Two calls in a row must never give the same name.
    EXPECT_NE(TemporaryFile::uniquePath(), TemporaryFile::uniquePath());
    if (saved)
        setenv("TMPDIR", restore.c_str(), 1);
    else
        unsetenv("TMPDIR");
}
