#include "sharing/FacebookToken.h"

#include <algorithm>
#include <cmath>

#include "platform/core/AsciiText.h"
#include "platform/archive/PropertyList.h"
#include "platform/core/Clock.h"

namespace montrelle {

FacebookToken::FacebookToken(std::string token, double secondsToExpiry, std::string permissions)
    : m_authenticationToken(std::move(token))
    , m_permissions(std::move(permissions))
{
    // No number at all reads as 0, as a missing one does: no expiry.
    if (secondsToExpiry == 0 || std::isnan(secondsToExpiry))
        return;
    // The expiry is kept in the user defaults as a date, whose range ends
    // in 2069: a token said to last longer lasts until then.
    constexpr double reference = PropertyList::Date::kUnixTimeOfReference;
    constexpr double limit = PropertyList::Date::kLimitSeconds;
    m_expiry = std::clamp(Clock::now() + secondsToExpiry, reference - limit, reference + limit);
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
