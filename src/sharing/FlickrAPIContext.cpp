/*
 * Builds the addresses and signatures for calls to Flickr from the application's key and shared
 * secret. The OAuth signer is built from the key and secret and keeps the user's OAuth token and
 * secret, while the old-style auth token is kept beside it. Old-style signing sorts the arguments,
 * prefixes the secret and takes the MD5. The site's addresses come from the user defaults, falling
 * back to each key's initial value.
 */
#include "sharing/FlickrAPIContext.h"

#include <algorithm>

#include "platform/archive/UserDefaultKeys.h"
#include "platform/core/Digest.h"

namespace montrelle {

namespace {
// The value stored under the key, or the key's own initial value when none is stored.
std::string configuredAddress(const UserDefault<const char*>& key)
{
    return UserDefaults::standard().value(key).value_or(key.initial);
}
}

// m_signer is built from m_key and m_sharedSecret, which the header declares before it, so both
// are already set here.
FlickrAPIContext::FlickrAPIContext(std::string key, std::string sharedSecret)
    : m_key(std::move(key))
    , m_sharedSecret(std::move(sharedSecret))
    , m_signer(m_key, m_sharedSecret)
{
}

const char* permissionName(FlickrPermission permission)
{
    switch (permission) {
    case FlickrPermission::Read:
        return "read";
    case FlickrPermission::Write:
        return "write";
    case FlickrPermission::Delete:
        return "delete";
    }
    // Reached only for a value outside the three cases, which is then treated as read access.
    return "read";
}

std::string FlickrAPIContext::userAuthorizationURLWithRequestToken(const std::string& requestToken, FlickrPermission permission) const
{
    return OAuthEndpoint() + "authorize?oauth_token=" + OAuthSigner::encode(requestToken) + "&perms=" + permissionName(permission);
}

std::string FlickrAPIContext::signatureForArguments(const OAuthSigner::Parameters& arguments) const
{
    // The copy is sorted by name, then by value. With secret "s" and arguments (b,2),(a,1), the
    // hashed text is "sa1b2".
    OAuthSigner::Parameters sorted = arguments;
    std::sort(sorted.begin(), sorted.end());
    std::string text = m_sharedSecret;
    for (const auto& [name, value] : sorted)
        text += name + value;
    return Digest::hexString(Digest::md5(Digest::bytesOf(text)), false);
}

OAuthSigner::Parameters FlickrAPIContext::signedArguments(OAuthSigner::Parameters arguments) const
{
    arguments.emplace_back("api_key", m_key);
    if (!m_authToken.empty())
        arguments.emplace_back("auth_token", m_authToken);
    // The signature is taken before api_sig is added, so it covers api_key and auth_token but not
    // itself.
    std::string signature = signatureForArguments(arguments);
    arguments.emplace_back("api_sig", signature);
    return arguments;
}

std::string FlickrAPIContext::loginURLFromFrob(const std::string& frob, FlickrPermission permission) const
{
    OAuthSigner::Parameters arguments { { "api_key", m_key }, { "perms", permissionName(permission) }, { "frob", frob } };
    std::string url = webSite() + "/services/auth/";
    char separator = '?';
    for (const auto& [name, value] : arguments) {
        url += separator + name + "=" + OAuthSigner::encode(value);
        separator = '&';
    }
    // The signature covers the same three arguments the address carries, so the site can recompute
    // it from the query.
    return url + "&api_sig=" + signatureForArguments(arguments);
}

std::string FlickrAPIContext::RESTAPIEndpoint()
{
    return configuredAddress(userdefault::FlickrRESTEndpointKey);
}

std::string FlickrAPIContext::uploadEndpoint()
{
    return configuredAddress(userdefault::FlickrUploadEndpointKey);
}

std::string FlickrAPIContext::OAuthEndpoint()
{
    std::string base = configuredAddress(userdefault::FlickrOAuthEndpointKey);
    // Adds a closing "/" when it is missing, so that appending "authorize" or "request_token"
    // names a path inside the folder.
    if (base.back() != '/')
        base += '/';
    return base;
}

std::string FlickrAPIContext::webSite()
{
    std::string site = configuredAddress(userdefault::FlickrWebSiteKey);
    while (!site.empty() && site.back() == '/')
        site.pop_back();
    return site;
}

}
