#include "sharing/FlickrAPIContext.h"

#include "platform/archive/UserDefaults.h"

namespace montrelle {

namespace {
std::string address(const char* key, const char* real)
{
    auto set = UserDefaults::standard().stringForKey(key);
    return set && !set->empty() ? *set : std::string(real);
}
}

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
    return "read";
}

std::string FlickrAPIContext::userAuthorizationURLWithRequestToken(const std::string& requestToken, FlickrPermission permission) const
{
    return OAuthEndpoint() + "authorize?oauth_token=" + OAuthSigner::encode(requestToken) + "&perms=" + permissionName(permission);
}

std::string FlickrAPIContext::RESTAPIEndpoint()
{
    return address(kRESTEndpointKey, "https://api.flickr.com/services/rest/");
}

std::string FlickrAPIContext::uploadEndpoint()
{
    return address(kUploadEndpointKey, "https://up.flickr.com/services/upload/");
}

std::string FlickrAPIContext::OAuthEndpoint()
{
    std::string base = address(kOAuthEndpointKey, "https://www.flickr.com/services/oauth/");
    if (base.back() != '/')
        base += '/';
    return base;
}

std::string FlickrAPIContext::webSite()
{
    std::string site = address(kWebSiteKey, "https://www.flickr.com");
    while (!site.empty() && site.back() == '/')
        site.pop_back();
    return site;
}

}
