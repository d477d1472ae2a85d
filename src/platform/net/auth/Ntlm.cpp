/*
 * Builds and reads the three NTLM messages, following the NTLMv2 response rules.
 * `negotiateMessage` opens the handshake, `parseChallenge` turns the server's reply into a
 * `Challenge`, and `authenticateMessage` combines that challenge with the caller's credentials and
 * random values into the final message. Beneath them, `ntowfv2` derives the key from MD4 of the
 * UTF-16LE password, and RC4 encrypts the session key. All integers on the wire are little-endian.
 */
#include "platform/net/auth/Ntlm.h"

#include <cstring>

#include <QString>

#include "platform/core/Digest.h"

namespace montrelle::Ntlm {

namespace {

constexpr uint8_t kSignature[8] = { 'N', 'T', 'L', 'M', 'S', 'S', 'P', 0 };
constexpr uint16_t kAvEol = 0;
constexpr uint16_t kAvTimestamp = 7;

// No bounds check of its own: callers make sure four bytes exist at `at`, as `parseChallenge` does
// before each read.
uint32_t readLE32(std::span<const uint8_t> bytes, size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 | uint32_t(bytes[at + 3]) << 24;
}

uint16_t readLE16(std::span<const uint8_t> bytes, size_t at)
{
    return uint16_t(bytes[at] | bytes[at + 1] << 8);
}

// Writes the lowest byte first; for example, 32 in 4 bytes appends 20 00 00 00 (hex).
void appendLE(std::vector<uint8_t>& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

void append(std::vector<uint8_t>& out, std::span<const uint8_t> bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Overwrites bytes in place, so `out` must already reach `at + bytes`, as the resize to the head
// length in `authenticateMessage` ensures.
void writeLE(std::vector<uint8_t>& out, size_t at, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[at + size_t(i)] = uint8_t(value >> (8 * i));
}

uint32_t rotl(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// RC4 encrypts the exchanged session key; nothing else here uses it.
std::vector<uint8_t> rc4(std::span<const uint8_t> key, std::span<const uint8_t> data)
{
    // The key schedule permutes `s` with the key repeated over 256 steps; the loop below then XORs
    // one keystream byte into each data byte, so the output is as long as the input.
    uint8_t s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = uint8_t(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[size_t(i) % key.size()]) & 255;
        std::swap(s[i], s[j]);
    }
    std::vector<uint8_t> out(data.begin(), data.end());
    for (size_t n = 0, i = 0, j = 0; n < out.size(); ++n) {
        i = (i + 1) & 255;
        j = (j + s[i]) & 255;
        std::swap(s[i], s[j]);
        out[n] ^= s[(s[i] + s[j]) & 255];
    }
    return out;
}

// The bytes are copied unchanged; no code page conversion is done.
std::vector<uint8_t> oemBytes(const std::string& text)
{
    return { text.begin(), text.end() };
}

}

Hash md4(std::span<const uint8_t> data)
{
    // OpenSSL 3 keeps MD4 in its legacy provider, which a system may not
    // ship or allow; the algorithm is small enough to carry.
    uint32_t h[4] = { 0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476 };
    // Padding adds 0x80, then zeros up to 56 mod 64, then the 8-byte bit length; a 3-byte input
    // becomes 3 + 1 + 52 + 8 = 64 bytes, one block.
    std::vector<uint8_t> message(data.begin(), data.end());
    uint64_t bitLength = uint64_t(data.size()) * 8;
    message.push_back(0x80);
    while (message.size() % 64 != 56)
        message.push_back(0);
    appendLE(message, bitLength, 8);

    auto f = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); };
    auto g = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (x & z) | (y & z); };
    auto hh = [](uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; };
    for (size_t block = 0; block < message.size(); block += 64) {
        uint32_t x[16];
        for (size_t i = 0; i < 16; ++i)
            x[i] = readLE32(message, block + i * 4);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        static constexpr int s1[4] = { 3, 7, 11, 19 };
        for (int i = 0; i < 16; ++i) {
            uint32_t t = rotl(a + f(b, c, d) + x[i], s1[i % 4]);
            // Shifting the registers along means each step updates the next of a, d, c, b in turn.
            a = d, d = c, c = b, b = t;
        }
        static constexpr int s2[4] = { 3, 5, 9, 13 };
        for (int i = 0; i < 16; ++i) {
            // This reads the block by columns: i = 0..7 gives k = 0, 4, 8, 12, 1, 5, 9, 13.
            int k = (i % 4) * 4 + i / 4;
            uint32_t t = rotl(a + g(b, c, d) + x[k] + 0x5a827999, s2[i % 4]);
            a = d, d = c, c = b, b = t;
        }
        static constexpr int s3[4] = { 3, 9, 11, 15 };
        static constexpr int order3[16] = { 0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15 };
        for (int i = 0; i < 16; ++i) {
            uint32_t t = rotl(a + hh(b, c, d) + x[order3[i]] + 0x6ed9eba1, s3[i % 4]);
            a = d, d = c, c = b, b = t;
        }
        // Each block's result is added to the running state, not assigned.
        h[0] += a, h[1] += b, h[2] += c, h[3] += d;
    }
    Hash out {};
    // Each state word is written low byte first.
    for (size_t i = 0; i < 16; ++i)
        out[i] = uint8_t(h[i / 4] >> (8 * (i % 4)));
    return out;
}

std::vector<uint8_t> utf16le(const std::string& utf8)
{
    // QString holds UTF-16 code units, so a character outside the BMP becomes a surrogate pair of
    // 4 bytes.
    QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    std::vector<uint8_t> out;
    out.reserve(size_t(text.size()) * 2);
    for (QChar c : text) {
        out.push_back(uint8_t(c.unicode() & 0xff));
        out.push_back(uint8_t(c.unicode() >> 8));
    }
    return out;
}

Hash ntowfv2(const std::string& password, const std::string& user, const std::string& domain)
{
    Hash passwordHash = md4(utf16le(password));
    // Only the user name is upper-cased, through QString so non-ASCII letters change too; the
    // domain is used as given.
    QString upperUser = QString::fromUtf8(user.data(), qsizetype(user.size())).toUpper();
    std::vector<uint8_t> identity = utf16le(upperUser.toStdString());
    append(identity, utf16le(domain));
    return Digest::hmacMD5(passwordHash, identity);
}

uint64_t windowsTime(double unixSeconds)
{
    constexpr uint64_t kEpochDifference = 11644473600ull;
    // Negative times are clamped to zero and fractions are dropped; 0 gives 11644473600 × 10^7 =
    // 116444736000000000.
    if (unixSeconds < 0)
        unixSeconds = 0;
    return (uint64_t(unixSeconds) + kEpochDifference) * 10000000ull;
}

std::vector<uint8_t> negotiateMessage(uint32_t flags)
{
    // No domain or workstation is supplied, so both fields are empty and
    // point at the end of the 32-byte head.
    std::vector<uint8_t> out(kSignature, kSignature + 8);
    appendLE(out, 1, 4);
    // The version bit is cleared because this 32-byte head has no version field.
    appendLE(out, flags & ~uint32_t(NegotiateVersion), 4);
    // Each empty field is a length and a maximum length of zero in the first 4 bytes, then offset
    // 32.
    for (int field = 0; field < 2; ++field) {
        appendLE(out, 0, 4);
        appendLE(out, 32, 4);
    }
    return out;
}

std::optional<Challenge> parseChallenge(std::span<const uint8_t> message)
{
    // Rejects anything shorter than the 32 bytes that hold the signature, type 2, the flags at 20
    // and the server challenge at 24 to 31.
    if (message.size() < 32 || std::memcmp(message.data(), kSignature, 8) != 0 || readLE32(message, 8) != 2)
        return std::nullopt;
    Challenge challenge;
    challenge.flags = readLE32(message, 20);
    std::memcpy(challenge.serverChallenge.data(), message.data() + 24, 8);
    // A message too short for the target info field is still accepted, with empty `targetInfo` and
    // no timestamp.
    if (message.size() < 48)
        return challenge;
    size_t infoLength = readLE16(message, 40);
    size_t infoOffset = readLE32(message, 44);
    if (infoLength == 0)
        return challenge;
    // Written as a subtraction so that offset plus length cannot overflow.
    if (infoOffset > message.size() || infoLength > message.size() - infoOffset)
        return std::nullopt;
    auto info = message.subspan(infoOffset, infoLength);
    challenge.targetInfo.assign(info.begin(), info.end());
    // Walk the attribute list: it must be whole, and may carry the time the
    // response has to use.
    size_t at = 0;
    for (;;) {
        // The list must close with an EOL entry: running out of bytes before one rejects the whole
        // message.
        if (info.size() - at < 4)
            return std::nullopt;
        uint16_t id = readLE16(info, at);
        size_t length = readLE16(info, at + 2);
        at += 4;
        if (id == kAvEol)
            break;
        if (length > info.size() - at)
            return std::nullopt;
        // A timestamp attribute of any other length is skipped, not rejected.
        if (id == kAvTimestamp && length == 8)
            challenge.timestamp = uint64_t(readLE32(info, at)) | uint64_t(readLE32(info, at + 4)) << 32;
        at += length;
    }
    return challenge;
}

std::vector<uint8_t> authenticateMessage(const Challenge& challenge, const AuthenticateInput& input)
{
    Hash key = ntowfv2(input.password, input.user, input.domain);

    // Layout: 8 fixed bytes, an 8-byte time, the client challenge, 4 zeros, the server's target
    // info, 4 zeros.
    std::vector<uint8_t> blob = { 1, 1, 0, 0, 0, 0, 0, 0 };
    // The server's time is preferred, so the answer matches the server's clock.
    appendLE(blob, challenge.timestamp.value_or(input.timestamp), 8);
    append(blob, input.clientChallenge);
    appendLE(blob, 0, 4);
    append(blob, challenge.targetInfo);
    appendLE(blob, 0, 4);

    std::vector<uint8_t> proofInput(challenge.serverChallenge.begin(), challenge.serverChallenge.end());
    append(proofInput, blob);
    // The NT response is this 16-byte proof followed by the blob itself.
    Hash proof = Digest::hmacMD5(key, proofInput);
    std::vector<uint8_t> ntResponse(proof.begin(), proof.end());
    append(ntResponse, blob);

    // With a server time the LMv2 answer is left as zeros, as the protocol
    // asks when the NTLMv2 answer already carries a timestamp.
    std::vector<uint8_t> lmResponse(24, 0);
    if (!challenge.timestamp) {
        std::vector<uint8_t> lmInput(challenge.serverChallenge.begin(), challenge.serverChallenge.end());
        append(lmInput, input.clientChallenge);
        Hash lm = Digest::hmacMD5(key, lmInput);
        std::memcpy(lmResponse.data(), lm.data(), 16);
        std::memcpy(lmResponse.data() + 16, input.clientChallenge.data(), 8);
    }

    std::vector<uint8_t> sessionKey;
    if (input.flags & NegotiateKeyExchange) {
        // Only with key exchange: the random session key is RC4-encrypted under HMAC-MD5(key,
        // proof); otherwise the field stays empty.
        Hash baseKey = Digest::hmacMD5(key, proof);
        sessionKey = rc4(baseKey, input.randomSessionKey);
    }

    bool unicode = input.flags & NegotiateUnicode;
    // The negotiated flags choose the text encoding of all three names: UTF-16LE with the Unicode
    // bit, the raw bytes without it.
    auto text = [unicode](const std::string& s) { return unicode ? utf16le(s) : oemBytes(s); };
    std::vector<uint8_t> domain = text(input.domain), user = text(input.user), workstation = text(input.workstation);

    bool withVersion = input.flags & NegotiateVersion;
    size_t headLength = withVersion ? 72 : 64;
    std::vector<uint8_t> out(kSignature, kSignature + 8);
    appendLE(out, 3, 4);
    out.resize(headLength, 0);
    writeLE(out, 60, input.flags, 4);
    if (withVersion)
        std::memcpy(out.data() + 64, input.version.data(), 8);

    // Each field stores its length twice (as length and as maximum length) and the payload's
    // offset, which is the current end of `out`, so the payloads follow the head in call order.
    auto place = [&out](size_t fieldAt, std::span<const uint8_t> bytes) {
        writeLE(out, fieldAt, bytes.size(), 2);
        writeLE(out, fieldAt + 2, bytes.size(), 2);
        writeLE(out, fieldAt + 4, out.size(), 4);
        append(out, bytes);
    };
    // For example, with no version flag and a Unicode domain "D", the domain's 2 bytes land at
    // offset 64, and the user name starts at 66.
    place(28, domain);
    place(36, user);
    place(44, workstation);
    place(12, lmResponse);
    place(20, ntResponse);
    // Without key exchange this writes length 0 and an offset at the message's end.
    place(52, sessionKey);
    return out;
}

}
