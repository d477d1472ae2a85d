#include <gtest/gtest.h>

#include "sharing/OAuthSigner.h"

namespace montrelle {
namespace {

Url url(const char* text)
{
    return Url::parse(text).value();
}

// RFC 5849 §3.4.1.1: the request
//   POST /request?b5=%3D%253D&a3=a&c%40=&a2=r%20b   (Host: example.com)
//   body "c2&a3=2+q", form-encoded
// signed by client 9djdj82h48djs9d2 with token kkk9d7dh3k39sjv7.
TEST(OAuthSignerTests, ReproducesTheRfcsWorkedBaseString)
{
    Url request = url("http://example.com/request?b5=%3D%253D&a3=a&c%40=&a2=r%20b");
    auto body = OAuthSigner::decodePairs("c2&a3=2+q", true);
    OAuthSigner signer("9djdj82h48djs9d2", "j49sk3j29djd");
    signer.setToken("kkk9d7dh3k39sjv7", "dh893hdasih9");
    auto oauth = signer.sign("POST", request, body, {}, "7d8f3e4a", "137131201");

    auto all = body;
    all.insert(all.end(), oauth.begin(), oauth.end());
    EXPECT_EQ(OAuthSigner::signatureBaseString("POST", request, all),
        "POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q"
        "%26a3%3Da%26b5%3D%253D%25253D%26c%2540%3D%26c2%3D%26oauth_consumer_"
        "key%3D9djdj82h48djs9d2%26oauth_nonce%3D7d8f3e4a%26oauth_signature_m"
        "ethod%3DHMAC-SHA1%26oauth_timestamp%3D137131201%26oauth_token%3Dkkk"
        "9d7dh3k39sjv7");
    // HMAC-SHA1 of that text under "j49sk3j29djd&dh893hdasih9", worked out
    // with Python's hmac module (RFC 5849 prints a value made with secrets it
    // does not give).
    EXPECT_EQ(oauth.back().first, "oauth_signature");
    EXPECT_EQ(oauth.back().second, "r6/TJjbCOr97/+UU0NsvSne7s5g=");
}

// RFC 5849 §1.2: the photo request, whose signature the RFC does print:
// MdpQcU8iPSUjWoN/UDMsK2sui9I=.
TEST(OAuthSignerTests, ReproducesTheSignatureOfThePhotoExample)
{
    OAuthSigner signer("dpf43f3p2l4k3l03", "kd94hf93k423kf44");
    signer.setToken("nnch734d00sl2jdk", "pfkkdhi9sl3r4s00");
    auto oauth = signer.sign("GET", url("http://photos.example.net/photos?file=vacation.jpg&size=original"), {}, {}, "chapoH", "137131202");
    EXPECT_EQ(oauth.back().second, "MdpQcU8iPSUjWoN/UDMsK2sui9I=");
    EXPECT_EQ(OAuthSigner::authorizationHeader(oauth),
        "OAuth oauth_consumer_key=\"dpf43f3p2l4k3l03\", oauth_nonce=\"chapoH\", "
        "oauth_signature_method=\"HMAC-SHA1\", oauth_timestamp=\"137131202\", "
        "oauth_token=\"nnch734d00sl2jdk\", oauth_signature=\"MdpQcU8iPSUjWoN%2FUDMsK2sui9I%3D\"");
}

TEST(OAuthSignerTests, BaseStringURIFollowsTheNormalisationRules)
{
    struct Case {
        const char* url;
        const char* expected;
    } cases[] = {
        // Scheme and host in lower case, the default port dropped.
        { "HTTP://EXAMPLE.COM:80/r%20v/X?id=123", "http://example.com/r%20v/X" },
        { "https://www.example.net:8080/?q=1", "https://www.example.net:8080/" },
        { "https://example.net:443", "https://example.net/" },
        { "http://127.0.0.1:5432/services/oauth/request_token", "http://127.0.0.1:5432/services/oauth/request_token" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(OAuthSigner::baseStringURI(url(c.url)), c.expected) << c.url;
}

TEST(OAuthSignerTests, EncodesEverythingOutsideTheUnreservedSet)
{
    // Space is %20 (never "+"), UTF-8 bytes one by one, "~" stays.
    EXPECT_EQ(OAuthSigner::encode("a b+c&d=e/~é*"), "a%20b%2Bc%26d%3De%2F~%C3%A9%2A");
    // The key is both secrets percent-encoded, joined by "&": here
    // "a%26b&c%20d", whose HMAC-SHA1 of "text" Python's hmac module gives.
    EXPECT_EQ(OAuthSigner::hmacSHA1Signature("text", "a&b", "c d"), "kkYJio3FbuEu9H30u8DzgY/FzRQ=");
}

TEST(OAuthSignerTests, EachSigningUsesAFreshNonceAndLeavesTheCallerParametersOut)
{
    OAuthSigner signer("key", "secret");
    auto first = signer.sign("GET", url("http://h/p"), { { "title", "x" } }, { { "oauth_callback", "montrelle://callback" } });
    auto second = signer.sign("GET", url("http://h/p"), { { "title", "x" } });
    auto value = [](const OAuthSigner::Parameters& pairs, const std::string& name) {
        for (const auto& [key, v] : pairs) {
            if (key == name)
                return v;
        }
        return std::string("<none>");
    };
    EXPECT_NE(value(first, "oauth_nonce"), value(second, "oauth_nonce"));
    EXPECT_EQ(value(first, "oauth_callback"), "montrelle://callback");
    EXPECT_EQ(value(first, "title"), "<none>");
    // Without a token there is no oauth_token parameter at all.
    EXPECT_EQ(value(first, "oauth_token"), "<none>");
}

}
}
