/*
 * Builds OAuth 1.0a HMAC-SHA1 signatures in stages. sign gathers the oauth_* fields.
 * signatureBaseString joins the upper-cased method, baseStringURI and normalizedParameters.
 * hmacSHA1Signature keys an HMAC with both secrets and Base64-encodes the digest. The URL's query
 * enters only through normalizedParameters, which decodes it with decodePairs. The signer's state
 * is the consumer pair and the token pair set by setToken; sign reads them and changes nothing,
 * and authorizationHeader formats what sign returns.
 */
#include "sharing/OAuthSigner.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Base64.h"
#include "platform/core/Clock.h"
#include "platform/core/Digest.h"
#include "platform/core/Uuid.h"

namespace montrelle {

OAuthSigner::OAuthSigner(std::string consumerKey, std::string consumerSecret)
    : m_consumerKey(std::move(consumerKey))
    , m_consumerSecret(std::move(consumerSecret))
{
}

// Either may be empty; an empty token keeps oauth_token out of later signatures, while an empty
// token secret still signs with a key ending in '&'.
void OAuthSigner::setToken(std::string token, std::string tokenSecret)
{
    m_token = std::move(token);
    m_tokenSecret = std::move(tokenSecret);
}

std::string OAuthSigner::encode(std::string_view text)
{
    // The protocol's set is exactly the unreserved characters of URIs, and
    // escapes are upper case.
    return Url::percentEncode(text);
}

std::string OAuthSigner::baseStringURI(const Url& url)
{
    std::string scheme = url.scheme();
    std::string host = url.host();
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string out = scheme + "://" + (url.isIPv6Literal() ? "[" + host + "]" : host);
    // The port is left out only where it is the scheme's own.
    if (url.port() && *url.port() != Url::defaultPort(scheme))
        out += ":" + std::to_string(*url.port());
    // An empty path still yields a base URI ending in '/'.
    out += url.path().empty() ? std::string("/") : url.path();
    return out;
}

// Splits on '&' and skips empty pieces, so "a=1&&b" gives (a, "1") and (b, ""), and empty text
// gives no pairs. Repeated names are all kept, in order. '+' is swapped before percent-decoding,
// so an encoded %2B still decodes to a literal plus.
OAuthSigner::Parameters OAuthSigner::decodePairs(std::string_view text, bool plusIsSpace)
{
    Parameters pairs;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view pair = text.substr(start, end - start);
        if (!pair.empty()) {
            size_t equals = pair.find('=');
            std::string name(pair.substr(0, equals));
            std::string value(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
            if (plusIsSpace) {
                std::replace(name.begin(), name.end(), '+', ' ');
                std::replace(value.begin(), value.end(), '+', ' ');
            }
            pairs.emplace_back(Url::percentDecode(name), Url::percentDecode(value));
        }
        start = end + 1;
    }
    return pairs;
}

// Takes the pairs by value so the query's pairs can be appended to this copy. Encoding happens
// before the sort, so the order follows the encoded bytes.
std::string OAuthSigner::normalizedParameters(const Url& url, Parameters parameters)
{
    if (url.query()) {
        auto fromQuery = decodePairs(*url.query());
        parameters.insert(parameters.end(), fromQuery.begin(), fromQuery.end());
    }
    Parameters encoded;
    encoded.reserve(parameters.size());
    for (const auto& [name, value] : parameters) {
        if (name == "oauth_signature" || name == "realm")
            continue;
        encoded.emplace_back(encode(name), encode(value));
    }
    // Sorted by encoded name, then encoded value, byte by byte.
    std::sort(encoded.begin(), encoded.end());
    std::string out;
    for (const auto& [name, value] : encoded) {
        if (!out.empty())
            out += '&';
        out += name + "=" + value;
    }
    return out;
}

std::string OAuthSigner::signatureBaseString(std::string_view method, const Url& url, const Parameters& parameters)
{
    std::string upper(method);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // The two later parts are encoded once more, so the '&' and '=' inside the parameters become
    // %26 and %3D and only the two separators stay bare.
    return upper + "&" + encode(baseStringURI(url)) + "&" + encode(normalizedParameters(url, parameters));
}

std::string OAuthSigner::hmacSHA1Signature(std::string_view baseString, std::string_view consumerSecret, std::string_view tokenSecret)
{
    // With no token yet, the key is the encoded consumer secret followed by a lone '&'.
    std::string key = encode(consumerSecret) + "&" + encode(tokenSecret);
    auto digest = Digest::hmacSHA1(Digest::bytesOf(key), Digest::bytesOf(baseString));
    return Base64::encode(digest);
}

OAuthSigner::Parameters OAuthSigner::sign(std::string_view method, const Url& url, const Parameters& parameters, const Parameters& extra) const
{
    // The nonce is a fresh UUID without its hyphens; the timestamp is the clock's reading rounded
    // down to a whole number.
    std::string nonce = Uuid::createString();
    nonce.erase(std::remove(nonce.begin(), nonce.end(), '-'), nonce.end());
    auto seconds = static_cast<long long>(std::floor(Clock::now()));
    return sign(method, url, parameters, extra, nonce, std::to_string(seconds));
}

OAuthSigner::Parameters OAuthSigner::sign(std::string_view method, const Url& url, const Parameters& parameters,
    const Parameters& extra, const std::string& nonce, const std::string& timestamp) const
{
    // extra comes first and the signature last; the returned list keeps this insertion order,
    // since only the base string is sorted.
    Parameters oauth = extra;
    oauth.emplace_back("oauth_consumer_key", m_consumerKey);
    oauth.emplace_back("oauth_nonce", nonce);
    oauth.emplace_back("oauth_signature_method", "HMAC-SHA1");
    oauth.emplace_back("oauth_timestamp", timestamp);
    if (!m_token.empty())
        oauth.emplace_back("oauth_token", m_token);

    // The request's own pairs are signed but are not in the returned list.
    Parameters all = parameters;
    all.insert(all.end(), oauth.begin(), oauth.end());
    oauth.emplace_back("oauth_signature", hmacSHA1Signature(signatureBaseString(method, url, all), m_consumerSecret, m_tokenSecret));
    return oauth;
}

std::string OAuthSigner::authorizationHeader(const Parameters& oauthParameters)
{
    std::string out = "OAuth ";
    bool first = true;
    for (const auto& [name, value] : oauthParameters) {
        if (!first)
            out += ", ";
        first = false;
        out += encode(name) + "=\"" + encode(value) + "\"";
    }
    return out;
}

}
