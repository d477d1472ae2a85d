#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/core/Error.h"
#include "platform/net/auth/HttpAuthChallenge.h"
#include "platform/net/HttpRequestMessage.h"
#include "platform/net/HttpResponse.h"
#include "platform/net/auth/Ntlm.h"

namespace montrelle {

// What is applied to a message: an account domain only for schemes that
// need one.
struct HttpCredentials {
    std::string username;
    std::string password;
    std::optional<std::string> accountDomain;
};

// The answer to one 401 or 407 response: made from the challenge, it says
// which scheme was chosen, its realm, what credentials it needs, and writes
// the Authorization (or Proxy-Authorization) field of each retry. Basic,
// Digest (MD5, SHA-256 and their -sess forms, qop auth) and NTLMv2.
//
// The object is kept for the later challenges of the same request: each one
// goes through `readChallenge`. Credentials that were applied and are met by
// a fresh challenge were refused, and the object turns invalid with a bad
// password error; only a Digest challenge marked stale and the server
// message that NTLM's second step waits for keep it valid. So a server that
// keeps answering 401 can never make a client resend the same credentials
// for ever.
class HttpAuthentication {
public:
    static constexpr const char* SchemeBasic = "Basic";
    static constexpr const char* SchemeDigest = "Digest";
    static constexpr const char* SchemeNTLM = "NTLM";

    // Errors of `isValid`, in the HTTP stream domain (NetError::StreamDomain).
    enum ErrorCode {
        AuthenticationTypeUnsupported = -1000,
        BadUserName = -1001,
        BadPassword = -1002,
    };

    // From a 401 (WWW-Authenticate) or 407 (Proxy-Authenticate) response:
    // the strongest scheme offered that this client speaks, over every
    // challenge of every field. None when there is none.
    static std::unique_ptr<HttpAuthentication> createFromResponse(const HttpResponse& response);

    // The scheme's name: SchemeBasic, SchemeDigest or SchemeNTLM.
    const std::string& scheme() const { return m_scheme; }
    // None for NTLM, whose accounts live in a domain instead.
    std::optional<std::string> realm() const;
    bool isProxy() const { return m_proxy; }
    bool requiresAccountDomain() const { return m_kind == Kind::Ntlm; }
    bool requiresUserNameAndPassword() const { return true; }

    // When invalid, `error` (if given) receives why, in the HTTP stream
    // domain: BadPassword for refused credentials.
    bool isValid(Error* error = nullptr) const;

    // The next challenge response to the same request.
    void readChallenge(const HttpResponse& response);

    // Writes the authorization field of `message`; false when the object is
    // invalid or the credentials cannot be sent by this scheme (a Basic user
    // name with a colon, a field value with a line break).
    bool applyCredentials(HttpRequestMessage& message, const HttpCredentials& credentials);

    // Sources of the Digest client nonce and of NTLM's random bytes; empty
    // functions restore the defaults (OpenSSL's random generator). Tests
    // script them.
    static void setClientNonceSource(std::function<std::string()> source);
    static void setRandomBytesSource(std::function<void(std::span<uint8_t>)> source);

private:
    enum class Kind { Basic,
        Digest,
        Ntlm };
    enum class NtlmState { Initial,
        SentNegotiate,
        HaveChallenge,
        SentAuthenticate };

    HttpAuthentication(Kind kind, bool proxy, const HttpAuthChallenge& challenge);
    static std::optional<Kind> kindOf(const HttpAuthChallenge& challenge);
    static int strength(const HttpAuthChallenge& challenge);
    void takeChallenge(const HttpAuthChallenge& challenge);
    void invalidate(ErrorCode code);
    std::optional<std::string> authorization(const HttpRequestMessage& message, const HttpCredentials& credentials);
    std::optional<std::string> digestAuthorization(const HttpRequestMessage& message, const HttpCredentials& credentials);
    std::optional<std::string> ntlmAuthorization(const HttpCredentials& credentials);

    Kind m_kind;
    bool m_proxy;
    std::string m_scheme;
    HttpAuthChallenge m_challenge;
    bool m_applied = false;
    std::optional<ErrorCode> m_invalid;
    uint32_t m_nonceCount = 0;
    static constexpr int kMaxStaleRenewals = 3;
    int m_staleRenewals = 0;
    NtlmState m_ntlmState = NtlmState::Initial;
    std::optional<Ntlm::Challenge> m_ntlmChallenge;
};

}
