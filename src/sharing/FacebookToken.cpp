#include "sharing/FacebookToken.h"

#include "platform/core/AsciiText.h"
#include "platform/core/Clock.h"

namespace montrelle {

FacebookToken::FacebookToken(std::string token, double secondsToExpiry, std::string permissions)
    : m_authenticationToken(std::move(token))
    , m_permissions(std::move(permissions))
{
    if (secondsToExpiry != 0)
        m_expiry = Clock::now() + secondsToExpiry;
}

FacebookToken::FacebookToken(std::string token, std::optional<double> expiry, std::string permissions)
    : m_authenticationToken(std::move(token))
    , m_expiry(expiry)
    , m_permissions(std::move(permissions))
{
}

bool FacebookToken::isValidFor(const std::string& scope, double now) const
{
    // Permission names are letters and underscores: the scope, taken as a
    // pattern, has nothing to match but its own letters.
    if (!equalsIgnoringAsciiCase(m_permissions, scope))
        return false;
    return !m_expiry || *m_expiry >= now;
}

}
