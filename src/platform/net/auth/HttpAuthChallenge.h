#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace montrelle {

// One challenge of a WWW-Authenticate or Proxy-Authenticate field: a scheme
// with either a token68 (NTLM's server message) or name=value parameters.
struct HttpAuthChallenge {
    std::string scheme;
    std::string token68;
    // Names in lower case; values unquoted and unescaped; first of a name wins.
    std::vector<std::pair<std::string, std::string>> parameters;

    std::optional<std::string> parameter(std::string_view name) const;
    bool isScheme(std::string_view name) const;

    // Every challenge of a field value, in order. Several fields of one
    // response joined with ", " read the same as one field listing them all.
    // Reading stops at the first text that is not a challenge, keeping those
    // read before it.
    static std::vector<HttpAuthChallenge> parseList(std::string_view value);
};

}
