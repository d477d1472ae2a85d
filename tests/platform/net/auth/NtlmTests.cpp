/*
 * Checks the NTLM helpers against known data: MD4 digests, the NTLMv2 response key, and the
 * parsing of a challenge message and the building of an authenticate message from a documented
 * example exchange. The later tests build or alter challenge bytes by hand. They check that a
 * server-supplied time reaches the NT response, that broken challenges are refused, and that the
 * negotiate message carries the expected signature, type and flags. Byte strings are compared as
 * lowercase hex text, so a failure prints readable differing digits rather than raw vectors.
 */
#include <gtest/gtest.h>

#include "support/AuthTestSupport.h"
#include "platform/core/Digest.h"
#include "platform/net/auth/Ntlm.h"

namespace montrelle {
namespace {

using test::hexBytes;

// Renders bytes as hex for comparison against the lowercase literals used throughout these tests.
std::string hex(std::span<const uint8_t> bytes)
{
    return Digest::hexString(bytes, false);
}

// The NTLMv2 example of the protocol's documentation: user "User" in domain
// "Domain" with password "Password", server "Server", workstation "COMPUTER".
const std::string kExampleChallenge = "4e544c4d53535000020000000c000c003800000033828ae20123456789abcdef"
                                      "00000000000000002400240044000000060070170000000f53006500720076006500"
                                      "720002000c0044006f006d00610069006e0001000c0053006500720076006500720000000000";

// The authenticate message the example should produce from the inputs fixed in
// AuthenticateMessageMatchesTheExampleByteForByte; it is passed through hexBytes and back to hex
// so both sides of the comparison share one spelling.
const std::string kExampleAuthenticate = "4e544c4d535350000300000018001800 6c00000054005400840000000c000c00"
                                         "480000000800080054000000100010005c000000100010 00d8000000358288e2"
                                         "0501280a0000000f44006f006d00610069006e00550073006500720043004f00"
                                         "4d00500055005400450052 0086c35097ac9cec102554764a57cccc19aaaaaaaa"
                                         "aaaaaaaa68cd0ab851e51c96aabc927bebef6a1c010100000000000000000000"
                                         "00000000aaaaaaaaaaaaaaaa0000000002000c0044006f006d00610069006e00"
                                         "01000c0053006500720076006500720000000000000000 00c5dad2544fc97990"
                                         "94ce1ce90bc9d03e";

TEST(NtlmTest, Md4MatchesTheAlgorithmsTestSuite)
{
    struct Case {
        std::string input;
        std::string digest;
    };
    // Each case pairs an input with its expected digest. The empty input checks the case where
    // only padding is hashed, and the 80-character input is longer than one 64-byte block.
    const Case cases[] = {
        { "", "31d6cfe0d16ae931b73c59d7e0c089c0" },
        { "abc", "a448017aaf21d8525fc10ae87aa6729d" },
        { "message digest", "d9130a8164549fe818874806e1c7014b" },
        { "abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9" },
        { "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
            "e33b4ddc9c38f2199c3e7b164fcc0536" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(hex(Ntlm::md4(Digest::bytesOf(c.input))), c.digest) << '"' << c.input << '"';
}

TEST(NtlmTest, ResponseKeyMatchesTheExample)
{
    // The response key for the example credentials; the later assertions pin down which of the two
    // names is case-folded.
    EXPECT_EQ(hex(Ntlm::ntowfv2("Password", "User", "Domain")), "0cf446880e611facb7821b2f543912ed");
    // The user name is upper-cased, the domain is not.
    EXPECT_EQ(Ntlm::ntowfv2("Password", "user", "Domain"), Ntlm::ntowfv2("Password", "USER", "Domain"));
    // Changing only the domain's case must change the key, so domain text is hashed exactly as
    // given.
    EXPECT_NE(Ntlm::ntowfv2("Password", "User", "domain"), Ntlm::ntowfv2("Password", "User", "Domain"));
}

TEST(NtlmTest, ReadsTheExampleChallenge)
{
    auto challenge = Ntlm::parseChallenge(hexBytes(kExampleChallenge));
    ASSERT_TRUE(challenge);
    EXPECT_EQ(challenge->flags, 0xe28a8233u);
    EXPECT_EQ(hex(challenge->serverChallenge), "0123456789abcdef");
    EXPECT_EQ(hex(challenge->targetInfo), "02000c0044006f006d00610069006e0001000c005300650072007600650072000000"
                                          "0000");
    // This challenge gives no server time, so the authenticate test below must supply
    // input.timestamp itself.
    EXPECT_FALSE(challenge->timestamp);
}

TEST(NtlmTest, AuthenticateMessageMatchesTheExampleByteForByte)
{
    auto challenge = Ntlm::parseChallenge(hexBytes(kExampleChallenge));
    ASSERT_TRUE(challenge);
    Ntlm::AuthenticateInput input;
    input.user = "User";
    input.password = "Password";
    input.domain = "Domain";
    input.workstation = "COMPUTER";
    input.flags = 0xe2888235;
    // Every value that would otherwise come from randomness or the clock is fixed (client
    // challenge all 0xaa, time 0, session key all 0x55, explicit version). Without this the output
    // could not match the example byte for byte.
    input.clientChallenge.fill(0xaa);
    input.timestamp = 0;
    input.randomSessionKey.fill(0x55);
    input.version = { 0x05, 0x01, 0x28, 0x0a, 0x00, 0x00, 0x00, 0x0f };
    // Comparing the whole message checks field order, offsets, flags and both responses at once.
    EXPECT_EQ(hex(Ntlm::authenticateMessage(*challenge, input)), hex(hexBytes(kExampleAuthenticate)));
}

TEST(NtlmTest, ServerTimestampIsUsedAndTheLmAnswerLeftEmpty)
{
    // Target information: a domain name, then the server's time, then the end.
    std::vector<uint8_t> info = hexBytes("02000400440043000700080001020304050607080000 0000");
    // The hand-built challenge: header and flags, the server challenge 1122334455667788, then
    // eight zero bytes. That comes to 40 bytes, so the eight bytes pushed below bring the length
    // to 48, where the target information is appended.
    std::vector<uint8_t> message = hexBytes("4e544c4d5353500002000000000000003000000035828ae2"
                                            "1122334455667788 0000000000000000");
    // Length and maximum length of the target information, each a little-endian 16-bit value; info
    // is shorter than 256 bytes, so the high byte is 0.
    message.push_back(uint8_t(info.size()));
    message.push_back(0);
    message.push_back(uint8_t(info.size()));
    message.push_back(0);
    // Offset 48 of the target information, matching where the insert below places it.
    for (uint8_t b : { 48, 0, 0, 0 })
        message.push_back(b);
    message.insert(message.end(), info.begin(), info.end());

    auto challenge = Ntlm::parseChallenge(message);
    ASSERT_TRUE(challenge);
    ASSERT_TRUE(challenge->timestamp);
    // The eight time bytes 01..08 read little-endian give 0x0807060504030201.
    EXPECT_EQ(*challenge->timestamp, 0x0807060504030201ull);

    Ntlm::AuthenticateInput input;
    input.user = "u";
    input.password = "p";
    input.flags = Ntlm::NegotiateUnicode | Ntlm::NegotiateNtlm;
    // A local time of 42 that must lose to the server's time; only the server's bytes are checked
    // in the NT response.
    input.timestamp = 42;
    auto out = Ntlm::authenticateMessage(*challenge, input);
    ASSERT_GE(out.size(), 64u);
    // Reads a security buffer descriptor at the given position, a 16-bit length and a 16-bit
    // offset (low halves only), and copies the bytes it points to.
    auto field = [&](size_t at) {
        size_t length = out[at] | out[at + 1] << 8;
        size_t offset = out[at + 4] | out[at + 5] << 8;
        return std::vector<uint8_t>(out.begin() + long(offset), out.begin() + long(offset + length));
    };
    // The LM response descriptor at 12 must point at 24 zero bytes.
    EXPECT_EQ(field(12), std::vector<uint8_t>(24, 0));
    std::vector<uint8_t> nt = field(20);
    ASSERT_GE(nt.size(), 32u);
    // Bytes 24 to 31 of the NT response descriptor at 20 must be the server's time, in the order
    // it was sent.
    EXPECT_EQ(hex(std::span(nt).subspan(24, 8)), "0102030405060708");
}

TEST(NtlmTest, RefusesMalformedChallenges)
{
    // Each case below alters its own copy of the valid example in a single way, so a refusal is
    // due to that change alone.
    std::vector<uint8_t> good = hexBytes(kExampleChallenge);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({ "empty", {} });
    // Twenty bytes are too few for the fixed header.
    cases.push_back({ "short", std::vector<uint8_t>(good.begin(), good.begin() + 20) });
    auto badSignature = good;
    badSignature[0] = 'X';
    cases.push_back({ "signature", badSignature });
    auto negotiate = good;
    // Byte 8 set to 1 relabels the message as a negotiate message.
    negotiate[8] = 1;
    cases.push_back({ "message type", negotiate });
    auto farInfo = good;
    // Per the case's label, 0xf0 at byte 44 points the target information beyond the buffer.
    farInfo[44] = 0xf0;
    cases.push_back({ "target information past the end", farInfo });
    auto longPair = good;
    // Per its label, this makes an attribute claim more bytes than its list holds.
    longPair[0x44 + 2] = 0x40;
    cases.push_back({ "attribute longer than its list", longPair });
    auto noEnd = good;
    noEnd.resize(good.size() - 4);
    // Drops the last four bytes and lowers the byte at 40 by the same four, so the declared size
    // still fits while the list loses its end, as the label says.
    noEnd[40] = uint8_t(noEnd[40] - 4);
    cases.push_back({ "attribute list without its end", noEnd });
    for (const auto& c : cases)
        EXPECT_FALSE(Ntlm::parseChallenge(c.bytes)) << c.what;
}

TEST(NtlmTest, NegotiateMessageAsksForNtlmv2InUnicode)
{
    auto message = Ntlm::negotiateMessage();
    // The negotiate message is 32 bytes: an 8-byte signature including its NUL, the type 1 at byte
    // 8, and the flags at 12..15.
    ASSERT_EQ(message.size(), 32u);
    EXPECT_EQ(std::string(message.begin(), message.begin() + 8), std::string("NTLMSSP\0", 8));
    EXPECT_EQ(message[8], 1);
    // The top byte is widened to uint32_t before the shift by 24; shifting the promoted int could
    // overflow into its sign bit.
    uint32_t flags = message[12] | message[13] << 8 | message[14] << 16 | uint32_t(message[15]) << 24;
    EXPECT_TRUE(flags & Ntlm::NegotiateUnicode);
    EXPECT_TRUE(flags & Ntlm::NegotiateExtendedSessionSecurity);
    // The version flag must be off, since the message is only 32 bytes and has no room for a
    // version field.
    EXPECT_FALSE(flags & Ntlm::NegotiateVersion);
}

}
}
