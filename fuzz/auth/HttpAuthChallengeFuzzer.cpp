/*
 * Treats the input as a challenge field value and parses it as a challenge list and as an NTLM
 * challenge. It then builds an authentication from a 401 and from a 407 response carrying the
 * first line, and alternates applying fixed credentials with reading the second line as the
 * answering challenge.
 */
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/net/auth/HttpAuthChallenge.h"
#include "platform/net/auth/HttpAuthentication.h"
#include "platform/net/auth/Ntlm.h"

using namespace montrelle;

namespace {

// Status 407 puts the field under Proxy-Authenticate; any other status puts it under
// WWW-Authenticate.
HttpResponse response(int status, const std::string& field)
{
    HttpResponse r;
    r.statusCode = status;
    (void)r.headers.add(status == 407 ? "Proxy-Authenticate" : "WWW-Authenticate", field);
    return r;
}

}

// The input is a challenge field value; a line break splits it into the
// first challenge and the one that answers the applied credentials.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t split = text.find('\n');
    std::string first = text.substr(0, split);
    // With no line break, the second challenge repeats the first.
    std::string second = split == std::string::npos ? first : text.substr(split + 1);

    for (const auto& challenge : HttpAuthChallenge::parseList(text)) {
        (void)challenge.parameter("realm");
        (void)challenge.isScheme("Digest");
    }
    (void)Ntlm::parseChallenge({ data, size });

    // Every client nonce asked for is this fixed string, so each run depends only on the input.
    HttpAuthentication::setClientNonceSource([] { return std::string("0a4f113b"); });
    for (int status : { 401, 407 }) {
        auto authentication = HttpAuthentication::createFromResponse(response(status, first));
        if (!authentication)
            continue;
        (void)authentication->realm();
        HttpRequestMessage message("GET", Url::parse("http://example.com/a?b").value());
        HttpCredentials credentials { "user", "pass", std::string("DOMAIN") };
        // At most three rounds, ending early once the authentication stops being valid.
        for (int round = 0; round < 3 && authentication->isValid(); ++round) {
            (void)authentication->applyCredentials(message, credentials);
            authentication->readChallenge(response(status, second));
        }
        Error error;
        (void)authentication->isValid(&error);
    }
    return 0;
}
