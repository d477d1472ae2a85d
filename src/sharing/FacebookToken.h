#pragma once

#include <optional>
#include <string>

namespace montrelle {

// A Graph access token with the scope it was granted for and the moment it
// lapses (seconds since 1970; none: it does not lapse).
class FacebookToken {
public:
    // Seconds of exactly 0 mean no expiry; a negative count gives an expiry
    // already past.
    FacebookToken(std::string token, double secondsToExpiry, std::string permissions);
    FacebookToken(std::string token, std::optional<double> expiry, std::string permissions);

    const std::string& authenticationToken() const { return m_authenticationToken; }
    void setAuthenticationToken(std::string token) { m_authenticationToken = std::move(token); }
    const std::optional<double>& expiry() const { return m_expiry; }
    void setExpiry(std::optional<double> expiry) { m_expiry = expiry; }
    const std::string& permissions() const { return m_permissions; }
    void setPermissions(std::string permissions) { m_permissions = std::move(permissions); }

    // Good for the scope (compared without regard to case) and not lapsed
    // at `now`.
    bool isValidFor(const std::string& scope, double now) const;

private:
    std::string m_authenticationToken;
    std::optional<double> m_expiry;
    std::string m_permissions;
};

}
