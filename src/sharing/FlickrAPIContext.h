#pragma once

#include <string>

#include "sharing/OAuthSigner.h"

namespace montrelle {

enum class FlickrPermission { Read,
    Write,
    Delete };

// The application's registration with Flickr and the user's tokens, which
// sign every call; and the site's addresses. The addresses are read from
// the user defaults, the real ones answering when none are set, so that a
// test can point them at a server of its own.
class FlickrAPIContext {
public:
    FlickrAPIContext(std::string key, std::string sharedSecret);

    const std::string& key() const { return m_key; }
    const std::string& sharedSecret() const { return m_sharedSecret; }

    const std::string& OAuthToken() const { return m_signer.token(); }
    const std::string& OAuthTokenSecret() const { return m_signer.tokenSecret(); }
    void setOAuthToken(std::string token) { m_signer.setToken(std::move(token), m_signer.tokenSecret()); }
    void setOAuthTokenSecret(std::string secret) { m_signer.setToken(m_signer.token(), std::move(secret)); }
    const OAuthSigner& signer() const { return m_signer; }

    // The token of the old-style sign-in (the frob the user authorises in
    // the browser, exchanged for it).
    const std::string& authToken() const { return m_authToken; }
    void setAuthToken(std::string token) { m_authToken = std::move(token); }
    // The old-style signature: the MD5 of the shared secret followed by
    // every name and value, in the order of the names.
    std::string signatureForArguments(const OAuthSigner::Parameters& arguments) const;
    // The arguments with the key, the auth token when there is one, and
    // the signature over them all.
    OAuthSigner::Parameters signedArguments(OAuthSigner::Parameters arguments) const;
    // Where the user authorises the frob of a flickr.auth.getFrob answer.
    std::string loginURLFromFrob(const std::string& frob, FlickrPermission permission) const;

    // Where the user grants the application access to the account.
    std::string userAuthorizationURLWithRequestToken(const std::string& requestToken, FlickrPermission permission) const;

    static std::string RESTAPIEndpoint();
    static std::string uploadEndpoint();
    // The folder of request_token, authorize and access_token.
    static std::string OAuthEndpoint();
    // The site's pages, without the closing "/".
    static std::string webSite();

private:
    std::string m_key;
    std::string m_sharedSecret;
    OAuthSigner m_signer;
    std::string m_authToken;
};

const char* permissionName(FlickrPermission permission);

}
