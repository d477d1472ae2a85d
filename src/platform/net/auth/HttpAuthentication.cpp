/*
 * Chooses the strongest Basic, Digest or NTLM challenge in a 401 or 407 response and builds the
 * matching Authorization or Proxy-Authorization value for each retry. createFromResponse ranks the
 * challenges with strength. readChallenge then reads each later response to take the server's new
 * challenge or to invalidate the object, and applyCredentials writes the next header. m_applied
 * records that credentials were sent since the last read, which tells a refused password apart
 * from a first challenge. Random bytes and client nonces come from libcrypto unless the
 * process-wide sources are set.
 */
#include "platform/net/auth/HttpAuthentication.h"

#include <mutex>

#include "platform/core/AsciiText.h"
#include "platform/core/Clock.h"
#include "platform/core/Base64.h"
#include "platform/core/CryptoLibrary.h"
#include "platform/core/Digest.h"
#include "platform/net/NetError.h"

namespace montrelle {

namespace {

// These overrides are process-wide and empty by default; the mutex guards only swapping them.
std::mutex s_sourceMutex;
std::function<std::string()> s_clientNonceSource;
std::function<void(std::span<uint8_t>)> s_randomBytesSource;

void randomBytes(std::span<uint8_t> out)
{
    // The source is copied under the lock and called without it, so a source may call the setters
    // without deadlocking on the non-recursive mutex.
    std::function<void(std::span<uint8_t>)> source;
    {
        std::lock_guard lock(s_sourceMutex);
        source = s_randomBytesSource;
    }
    if (source) {
        source(out);
        return;
    }
    // Nonces and NTLM's client challenge are taken as always made: without
    // libcrypto the program stops, saying so.
    int done = CryptoLibrary::required().RAND_bytes(out.data(), int(out.size()));
    MONTRELLE_ASSERT(done == 1, "no random bytes from OpenSSL");
}

std::string clientNonce()
{
    std::function<std::string()> source;
    {
        std::lock_guard lock(s_sourceMutex);
        source = s_clientNonceSource;
    }
    if (source)
        return source();
    std::array<uint8_t, 16> bytes {};
    // Sixteen random bytes make each client nonce, written out as a hex string.
    randomBytes(bytes);
    return Digest::hexString(bytes, false);
}

// The comma-separated tokens of a quoted list such as qop="auth,auth-int".
bool listContains(std::string_view list, std::string_view wanted)
{
    // "auth-int, auth" contains "auth", but "auth-int" alone does not. Items are trimmed and
    // compared without regard to case.
    while (!list.empty()) {
        size_t comma = list.find(',');
        std::string_view item = trimmedWhitespace(list.substr(0, comma));
        if (equalsIgnoringAsciiCase(item, wanted))
            return true;
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

std::string quoted(std::string_view value)
{
    std::string out = "\"";
    // Quotes and backslashes get a backslash, so a"b becomes "a\"b".
    for (char c : value) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

struct DigestAlgorithm {
    bool sha256 = false;
    bool session = false;
};

std::optional<DigestAlgorithm> digestAlgorithm(const HttpAuthChallenge& challenge)
{
    // A challenge without an algorithm parameter counts as MD5. An unknown name gives nullopt,
    // which makes the challenge's strength 0.
    std::string name = challenge.parameter("algorithm").value_or("MD5");
    if (equalsIgnoringAsciiCase(name, "MD5"))
        return DigestAlgorithm {};
    if (equalsIgnoringAsciiCase(name, "MD5-sess"))
        return DigestAlgorithm { false, true };
    if (equalsIgnoringAsciiCase(name, "SHA-256"))
        return DigestAlgorithm { true, false };
    if (equalsIgnoringAsciiCase(name, "SHA-256-sess"))
        return DigestAlgorithm { true, true };
    return std::nullopt;
}

std::string digestHex(const DigestAlgorithm& algorithm, std::string_view text)
{
    if (algorithm.sha256)
        return Digest::hexString(Digest::sha256(Digest::bytesOf(text)), false);
    return Digest::hexString(Digest::md5(Digest::bytesOf(text)), false);
}

}

void HttpAuthentication::setClientNonceSource(std::function<std::string()> source)
{
    std::lock_guard lock(s_sourceMutex);
    s_clientNonceSource = std::move(source);
}

void HttpAuthentication::setRandomBytesSource(std::function<void(std::span<uint8_t>)> source)
{
    std::lock_guard lock(s_sourceMutex);
    s_randomBytesSource = std::move(source);
}

std::optional<HttpAuthentication::Kind> HttpAuthentication::kindOf(const HttpAuthChallenge& challenge)
{
    // Scheme names compare without regard to case.
    if (challenge.isScheme(SchemeBasic))
        return Kind::Basic;
    if (challenge.isScheme(SchemeDigest))
        return Kind::Digest;
    if (challenge.isScheme(SchemeNTLM))
        return Kind::Ntlm;
    return std::nullopt;
}

// Digest hides the password from the wire and NTLM needs a kept connection,
// so Digest ranks first, SHA-256 above MD5; Basic sends the password itself.
// 0: this client cannot answer the challenge.
int HttpAuthentication::strength(const HttpAuthChallenge& challenge)
{
    auto kind = kindOf(challenge);
    if (!kind)
        return 0;
    // The resulting ranks are Basic 1, NTLM 2, Digest with MD5 3, and Digest with SHA-256 4.
    switch (*kind) {
    case Kind::Basic:
        return 1;
    case Kind::Ntlm:
        return 2;
    case Kind::Digest: {
        auto algorithm = digestAlgorithm(challenge);
        // A Digest challenge with an unknown algorithm or without a nonce cannot be answered.
        if (!algorithm || !challenge.parameter("nonce"))
            return 0;
        // auth-int would need the body, which the message head does not hold.
        auto qop = challenge.parameter("qop");
        if (qop && !listContains(*qop, "auth"))
            return 0;
        return algorithm->sha256 ? 4 : 3;
    }
    }
    return 0;
}

std::unique_ptr<HttpAuthentication> HttpAuthentication::createFromResponse(const HttpResponse& response)
{
    // 407 answers come from a proxy and use the Proxy-* header names; every other status except
    // 401 gets no object.
    bool proxy = response.statusCode == 407;
    if (response.statusCode != 401 && !proxy)
        return nullptr;
    auto field = response.headers.get(proxy ? "Proxy-Authenticate" : "WWW-Authenticate");
    if (!field)
        return nullptr;
    const HttpAuthChallenge* best = nullptr;
    int bestStrength = 0;
    auto challenges = HttpAuthChallenge::parseList(*field);
    for (const auto& challenge : challenges) {
        int s = strength(challenge);
        // The strict > keeps the first of equal rank. For "Basic, Digest (MD5), Digest (SHA-256)"
        // the SHA-256 Digest challenge wins.
        if (s > bestStrength) {
            best = &challenge;
            bestStrength = s;
        }
    }
    if (!best)
        return nullptr;
    // best has strength above 0, so kindOf cannot be empty here.
    return std::unique_ptr<HttpAuthentication>(new HttpAuthentication(*kindOf(*best), proxy, *best));
}

HttpAuthentication::HttpAuthentication(Kind kind, bool proxy, const HttpAuthChallenge& challenge)
    : m_kind(kind)
    , m_proxy(proxy)
    , m_scheme(kind == Kind::Basic ? SchemeBasic : kind == Kind::Digest ? SchemeDigest
                                                                        : SchemeNTLM)
{
    takeChallenge(challenge);
}

std::optional<std::string> HttpAuthentication::realm() const
{
    if (m_kind == Kind::Ntlm)
        return std::nullopt;
    // NTLM has no realm. The other kinds give "" when the challenge names none.
    return m_challenge.parameter("realm").value_or("");
}

bool HttpAuthentication::isValid(Error* error) const
{
    if (!m_invalid)
        return true;
    if (error) {
        // Every code other than AuthenticationTypeUnsupported reports refused credentials.
        const char* text = *m_invalid == AuthenticationTypeUnsupported ? "The server's authentication challenge cannot be answered"
                                                                       : "The server refused the credentials";
        *error = Error(NetError::StreamDomain, *m_invalid, text);
    }
    return false;
}

void HttpAuthentication::invalidate(ErrorCode code)
{
    // The first reason given is kept; later calls do not overwrite it.
    if (!m_invalid)
        m_invalid = code;
}

void HttpAuthentication::takeChallenge(const HttpAuthChallenge& challenge)
{
    // The nonce count restarts only for a new nonce. The comparison must run before m_challenge is
    // replaced.
    if (m_kind == Kind::Digest && m_challenge.parameter("nonce") != challenge.parameter("nonce"))
        m_nonceCount = 0;
    m_challenge = challenge;
    // A token68 in an NTLM challenge holds the server's challenge message. Bad Base64 or an
    // unparsable message invalidates the object.
    if (m_kind == Kind::Ntlm && !challenge.token68.empty()) {
        auto bytes = Base64::decode(challenge.token68);
        m_ntlmChallenge = bytes ? Ntlm::parseChallenge(*bytes) : std::nullopt;
        if (!m_ntlmChallenge)
            invalidate(AuthenticationTypeUnsupported);
        else
            m_ntlmState = NtlmState::HaveChallenge;
    }
}

void HttpAuthentication::readChallenge(const HttpResponse& response)
{
    if (m_invalid)
        return;
    // A response with another status, such as 200, leaves the state untouched.
    if (response.statusCode != (m_proxy ? 407 : 401))
        return;
    auto field = response.headers.get(m_proxy ? "Proxy-Authenticate" : "WWW-Authenticate");
    const HttpAuthChallenge* mine = nullptr;
    auto challenges = HttpAuthChallenge::parseList(field.value_or(""));
    for (const auto& challenge : challenges) {
        // Only challenges of this object's kind that can be answered are considered, and the
        // strongest of them wins.
        if (kindOf(challenge) == m_kind && strength(challenge) > 0 && (!mine || strength(challenge) > strength(*mine)))
            mine = &challenge;
    }
    // Clearing m_applied means a challenge seen before anything is applied again does not count as
    // a refusal.
    bool applied = std::exchange(m_applied, false);
    if (!mine) {
        invalidate(applied ? BadPassword : AuthenticationTypeUnsupported);
        return;
    }
    switch (m_kind) {
    case Kind::Basic:
        // A second Basic challenge after credentials were sent means they were refused.
        if (applied)
            return invalidate(BadPassword);
        break;
    case Kind::Digest:
        // A stale nonce means the credentials were right and only the nonce
        // expired: answer the new one. The same nonce again, or stale nonces
        // without end, would have the request resent for ever.
        if (applied) {
            bool stale = equalsIgnoringAsciiCase(mine->parameter("stale").value_or(""), "true");
            // The short-circuit increments m_staleRenewals only for a stale challenge with a new
            // nonce, so only those renewals count toward kMaxStaleRenewals.
            if (!stale || mine->parameter("nonce") == m_challenge.parameter("nonce") || ++m_staleRenewals > kMaxStaleRenewals)
                return invalidate(BadPassword);
        }
        break;
    case Kind::Ntlm:
        // After a negotiate message, a challenge with a token68 is the expected next step.
        // Anything else after credentials were sent is a refusal; otherwise the handshake starts
        // over.
        if (m_ntlmState == NtlmState::SentNegotiate && !mine->token68.empty())
            break;
        if (applied)
            return invalidate(BadPassword);
        m_ntlmState = NtlmState::Initial;
        break;
    }
    takeChallenge(*mine);
}

bool HttpAuthentication::applyCredentials(HttpRequestMessage& message, const HttpCredentials& credentials)
{
    if (m_invalid)
        return false;
    auto value = authorization(message, credentials);
    if (!value)
        return false;
    if (message.setHeader(m_proxy ? "Proxy-Authorization" : "Authorization", *value).isError())
        return false;
    // Set only once the header is actually in the message, so readChallenge can treat the next
    // challenge as an answer to it.
    m_applied = true;
    return true;
}

std::optional<std::string> HttpAuthentication::authorization(const HttpRequestMessage& message, const HttpCredentials& credentials)
{
    switch (m_kind) {
    case Kind::Basic: {
        // The first colon ends the user name on the server's side.
        if (credentials.username.find(':') != std::string::npos)
            return std::nullopt;
        std::string pair = credentials.username + ":" + credentials.password;
        return std::string(SchemeBasic) + " " + Base64::encode(Digest::bytesOf(pair));
    }
    case Kind::Digest:
        return digestAuthorization(message, credentials);
    case Kind::Ntlm:
        return ntlmAuthorization(credentials);
    }
    return std::nullopt;
}

std::optional<std::string> HttpAuthentication::digestAuthorization(const HttpRequestMessage& message, const HttpCredentials& credentials)
{
    auto algorithm = digestAlgorithm(m_challenge);
    if (!algorithm)
        return std::nullopt;
    std::string realmText = m_challenge.parameter("realm").value_or("");
    std::string nonce = m_challenge.parameter("nonce").value_or("");
    auto qopOffered = m_challenge.parameter("qop");
    bool withQop = qopOffered.has_value();
    // The uri is the path and query as sent in the request line.
    std::string uri = message.url().requestTarget();

    std::string cnonce;
    char nc[9] = "";
    // The nonce count rises once per header built: the third request under one nonce sends
    // nc=00000003.
    if (withQop || algorithm->session) {
        cnonce = clientNonce();
        ++m_nonceCount;
        std::snprintf(nc, sizeof nc, "%08x", m_nonceCount);
    }

    // HA1 hashes user:realm:password. The -sess variants hash HA1 again with the nonce and client
    // nonce, and HA2 hashes method:uri. With a qop, the response hashes HA1, nonce, nc, cnonce,
    // "auth" and HA2 joined by colons; without one, only HA1, nonce and HA2.
    std::string ha1 = digestHex(*algorithm, credentials.username + ":" + realmText + ":" + credentials.password);
    if (algorithm->session)
        ha1 = digestHex(*algorithm, ha1 + ":" + nonce + ":" + cnonce);
    std::string ha2 = digestHex(*algorithm, message.method() + ":" + uri);
    std::string response = withQop ? digestHex(*algorithm, ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2)
                                   : digestHex(*algorithm, ha1 + ":" + nonce + ":" + ha2);

    bool userhash = equalsIgnoringAsciiCase(m_challenge.parameter("userhash").value_or(""), "true");
    // With userhash, the name is sent as the hash of user:realm rather than in clear.
    std::string user = userhash ? digestHex(*algorithm, credentials.username + ":" + realmText) : credentials.username;

    std::string header = std::string(SchemeDigest) + " username=" + quoted(user) + ", realm=" + quoted(realmText)
        + ", uri=" + quoted(uri);
    // The algorithm is echoed unquoted and spelled as the server wrote it.
    if (auto name = m_challenge.parameter("algorithm"))
        header += ", algorithm=" + *name;
    header += ", nonce=" + quoted(nonce);
    if (withQop)
        header += std::string(", nc=") + nc + ", cnonce=" + quoted(cnonce) + ", qop=auth";
    else if (algorithm->session)
        // The session key mixes in the client nonce: the server needs it
        // even without a qop.
        header += ", cnonce=" + quoted(cnonce);
    header += ", response=" + quoted(response);
    if (auto opaque = m_challenge.parameter("opaque"))
        header += ", opaque=" + quoted(*opaque);
    if (userhash)
        header += ", userhash=true";
    return header;
}

std::optional<std::string> HttpAuthentication::ntlmAuthorization(const HttpCredentials& credentials)
{
    std::vector<uint8_t> bytes;
    switch (m_ntlmState) {
    // Both the first round and a retry after a negotiate message send a fresh negotiate message.
    case NtlmState::Initial:
    case NtlmState::SentNegotiate:
        bytes = Ntlm::negotiateMessage();
        m_ntlmState = NtlmState::SentNegotiate;
        break;
    case NtlmState::HaveChallenge: {
        Ntlm::AuthenticateInput input;
        input.user = credentials.username;
        input.password = credentials.password;
        input.domain = credentials.accountDomain.value_or("");
        // Only flags the server offered and the client supports are kept. Unicode, when chosen,
        // drops the OEM flag.
        input.flags = m_ntlmChallenge->flags & Ntlm::kClientFlags;
        if (input.flags & Ntlm::NegotiateUnicode)
            input.flags &= ~uint32_t(Ntlm::NegotiateOem);
        // Each authenticate message gets a new client challenge and the current time.
        randomBytes(input.clientChallenge);
        input.timestamp = Ntlm::windowsTime(Clock::now());
        bytes = Ntlm::authenticateMessage(*m_ntlmChallenge, input);
        m_ntlmState = NtlmState::SentAuthenticate;
        break;
    }
    // Nothing follows an authenticate message, so a further call yields nullopt and
    // applyCredentials returns false.
    case NtlmState::SentAuthenticate:
        return std::nullopt;
    }
    return std::string(SchemeNTLM) + " " + Base64::encode(bytes);
}

}
