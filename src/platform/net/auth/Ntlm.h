#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace montrelle::Ntlm {

// Negotiate flags of the three messages (the bits this client reads or sets).
enum Flag : uint32_t {
    NegotiateUnicode = 0x00000001,
    NegotiateOem = 0x00000002,
    RequestTarget = 0x00000004,
    NegotiateSign = 0x00000010,
    NegotiateSeal = 0x00000020,
    NegotiateNtlm = 0x00000200,
    NegotiateAlwaysSign = 0x00008000,
    TargetTypeDomain = 0x00010000,
    TargetTypeServer = 0x00020000,
    NegotiateExtendedSessionSecurity = 0x00080000,
    NegotiateTargetInfo = 0x00800000,
    NegotiateVersion = 0x02000000,
    Negotiate128 = 0x20000000,
    NegotiateKeyExchange = 0x40000000,
    Negotiate56 = 0x80000000,
};

// What this client asks for: NTLMv2 with extended session security, no
// signing or sealing (HTTP only needs the handshake).
inline constexpr uint32_t kClientFlags = NegotiateUnicode | NegotiateOem | RequestTarget | NegotiateNtlm
    | NegotiateAlwaysSign | NegotiateExtendedSessionSecurity | NegotiateTargetInfo | Negotiate128 | Negotiate56;

using Hash = std::array<uint8_t, 16>;
using Nonce = std::array<uint8_t, 8>;

struct Challenge {
    uint32_t flags = 0;
    Nonce serverChallenge {};
    std::vector<uint8_t> targetInfo;
    // The server's MsvAvTimestamp, when its target information has one.
    std::optional<uint64_t> timestamp;
};

struct AuthenticateInput {
    std::string user;
    std::string password;
    std::string domain;
    std::string workstation;
    uint32_t flags = 0;
    Nonce clientChallenge {};
    // Time as Windows counts it: 100 ns units since 1601-01-01.
    uint64_t timestamp = 0;
    // Sent encrypted only when key exchange is among `flags`.
    Hash randomSessionKey {};
    // Sent only when the version flag is among `flags`.
    std::array<uint8_t, 8> version {};
};

std::vector<uint8_t> negotiateMessage(uint32_t flags = kClientFlags);
// None for bytes that are not a well-formed challenge message.
std::optional<Challenge> parseChallenge(std::span<const uint8_t> message);
std::vector<uint8_t> authenticateMessage(const Challenge& challenge, const AuthenticateInput& input);

Hash md4(std::span<const uint8_t> data);
// NTOWFv2: HMAC-MD5 keyed with MD4 of the password over the upper-cased user
// and the domain, all in UTF-16LE.
Hash ntowfv2(const std::string& password, const std::string& user, const std::string& domain);
std::vector<uint8_t> utf16le(const std::string& utf8);
// Unix time in seconds as Windows time.
uint64_t windowsTime(double unixSeconds);

}
