/*
 * Keys a proxy as type|host|port; every unset proxy keys as "direct".
 */
#include "platform/net/ProxySettings.h"

namespace montrelle {

std::string ProxySettings::fingerprint() const
{
    if (!isSet())
        return "direct";
    return std::to_string(static_cast<int>(type)) + "|" + host + "|" + std::to_string(port);
}

}
