#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/net/Url.h"

namespace montrelle {

// Signs requests the OAuth 1.0a way with HMAC-SHA1: the consumer's key and
// secret identify the application, the token and its secret the user (both
// empty before the user has signed in).
class OAuthSigner {
public:
    using Parameters = std::vector<std::pair<std::string, std::string>>;

    OAuthSigner(std::string consumerKey, std::string consumerSecret);

    void setToken(std::string token, std::string tokenSecret);
    const std::string& token() const { return m_token; }
    const std::string& tokenSecret() const { return m_tokenSecret; }

    // The oauth_* parameters of one request, oauth_signature included.
    // `parameters` are the request's own (form fields that take part in the
    // signature, decoded); the URL's query takes part by itself. `extra`
    // are further oauth_* parameters (oauth_callback, oauth_verifier).
    Parameters sign(std::string_view method, const Url& url, const Parameters& parameters,
        const Parameters& extra = {}) const;
    // The same with the nonce and the time stamp given, as a test needs.
    Parameters sign(std::string_view method, const Url& url, const Parameters& parameters,
        const Parameters& extra, const std::string& nonce, const std::string& timestamp) const;

    // "OAuth " and the parameters, each value percent-encoded and quoted.
    static std::string authorizationHeader(const Parameters& oauthParameters);

    // The parts of the signature, each as the protocol defines it.
    static std::string encode(std::string_view text);
    static std::string baseStringURI(const Url& url);
    static std::string normalizedParameters(const Url& url, Parameters parameters);
    static std::string signatureBaseString(std::string_view method, const Url& url, const Parameters& parameters);
    static std::string hmacSHA1Signature(std::string_view baseString, std::string_view consumerSecret, std::string_view tokenSecret);

    // The name=value pairs of a query or a form-encoded body, decoded
    // ("+" stands for a space in a form body, not in a query).
    static Parameters decodePairs(std::string_view text, bool plusIsSpace = false);

private:
    std::string m_consumerKey;
    std::string m_consumerSecret;
    std::string m_token;
    std::string m_tokenSecret;
};

}
