// Credentials for servers and proxies: session stores, challenges, the delegate's answer, and the headers they make.

#include <mutex>
#include <span>

#include "http/HttpNetworkQueue.h"
#include "http/HttpRequest.h"
#include "http/HttpRequestState.h"
#include "platform/core/Log.h"
#include "platform/core/MainThread.h"
#include "platform/core/Base64.h"
#include "platform/net/auth/CredentialStore.h"
#include "platform/net/auth/HttpAuthentication.h"
#include "platform/net/NetError.h"

namespace montrelle {

namespace {

// Picks one of the two session lists in the shared request state: the proxy list or the server
// list. The reference points at shared data, so every caller must already hold
// sessionCredentialsLock.
std::vector<HttpSessionCredentials>& storeFor(bool proxy)
{
    auto& state = HttpRequestState::shared();
    return proxy ? state.sessionProxyCredentialsStore : state.sessionCredentialsStore;
}

// Matches by pointer identity, not by equal username and password, and erases only the first
// match. A null pointer returns before the lock is taken. The function takes
// sessionCredentialsLock itself, so callers must not already hold it.
void removeFromSessionStore(bool proxy, const std::shared_ptr<const HttpCredentials>& credentials)
{
    if (!credentials)
        return;
    std::lock_guard lock(HttpRequestState::shared().sessionCredentialsLock);
    auto& list = storeFor(proxy);
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->credentials == credentials) {
            list.erase(it);
            return;
        }
    }
}

// Any entry for the same credentials object is erased before the append. Each object therefore
// appears at most once, and the newest entry sits last in the list.
void storeInSessionStore(bool proxy, HttpSessionCredentials entry)
{
    std::lock_guard lock(HttpRequestState::shared().sessionCredentialsLock);
    auto& list = storeFor(proxy);
    std::erase_if(list, [&](const HttpSessionCredentials& e) { return e.credentials == entry.credentials; });
    list.push_back(std::move(entry));
}

// Server spaces are keyed by host, port, scheme and realm. The method is always the default and
// the proxy flag is false, so saving and lookup agree only while both go through this helper.
ProtectionSpace serverSpace(const std::string& host, int port, const std::string& protocol, const std::string& realm)
{
    return ProtectionSpace { host, port, protocol, realm, AuthenticationMethodDefault, false };
}

// Proxy spaces always carry "http" as protocol, whatever the request's own scheme is.
ProtectionSpace proxySpace(const std::string& host, int port, const std::string& realm)
{
    return ProtectionSpace { host, port, "http", realm, AuthenticationMethodDefault, true };
}

// Store failures end here as warnings and are never passed back to the caller.
void logIfFailed(const ErrorOr<void>& result)
{
    if (result.isError())
        logWarning("The credential store could not be updated: " + result.error().message);
}

// A name with an empty password counts as not set, and so does an empty name.
bool bothSet(const std::string& user, const std::string& password)
{
    return !user.empty() && !password.empty();
}

}

// Class services.

std::string HttpRequest::base64forData(const std::string& bytes)
{
    // Encodes the string's raw bytes with no text conversion, e.g. "a:b" becomes "YTpi".
    return Base64::encode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

void HttpRequest::addBasicAuthenticationHeader(const std::string& user, const std::string& pass)
{
    addRequestHeader("Authorization", "Basic " + base64forData(user + ":" + pass));
    // Marking the scheme Basic is what applySessionAuthorization and rememberAcceptedCredentials
    // test to recognise preset Basic credentials.
    setAuthenticationScheme(HttpAuthentication::SchemeBasic);
}

void HttpRequest::saveCredentials(const Credential& credential, const std::string& host, int port, const std::string& protocol, const std::string& realm)
{
    logIfFailed(CredentialStore::shared().setDefaultCredential(credential, serverSpace(host, port, protocol, realm)));
}

void HttpRequest::saveCredentialsForProxy(const Credential& credential, const std::string& host, int port, const std::string& realm)
{
    logIfFailed(CredentialStore::shared().setDefaultCredential(credential, proxySpace(host, port, realm)));
}

std::optional<Credential> HttpRequest::savedCredentialsForHost(const std::string& host, int port, const std::string& protocol, const std::string& realm)
{
    return CredentialStore::shared().defaultCredential(serverSpace(host, port, protocol, realm));
}

std::optional<Credential> HttpRequest::savedCredentialsForProxy(const std::string& host, int port, const std::string&, const std::string& realm)
{
    return CredentialStore::shared().defaultCredential(proxySpace(host, port, realm));
}

void HttpRequest::removeCredentialsForHost(const std::string& host, int port, const std::string& protocol, const std::string& realm)
{
    auto space = serverSpace(host, port, protocol, realm);
    // The saved credential is looked up first because removal needs the credential itself. When
    // nothing is saved, nothing happens.
    if (auto saved = CredentialStore::shared().defaultCredential(space))
        logIfFailed(CredentialStore::shared().removeCredential(*saved, space));
}

void HttpRequest::removeCredentialsForProxy(const std::string& host, int port, const std::string& realm)
{
    auto space = proxySpace(host, port, realm);
    if (auto saved = CredentialStore::shared().defaultCredential(space))
        logIfFailed(CredentialStore::shared().removeCredential(*saved, space));
}

size_t HttpRequest::sessionCredentialsCount()
{
    // The lock is needed because the lists are shared by every request.
    std::lock_guard lock(HttpRequestState::shared().sessionCredentialsLock);
    return storeFor(false).size();
}

size_t HttpRequest::sessionProxyCredentialsCount()
{
    std::lock_guard lock(HttpRequestState::shared().sessionCredentialsLock);
    return storeFor(true).size();
}

// The challenge step.

void HttpRequest::attemptToApplyCredentialsAndResume()
{
    // A request that has already failed or been cancelled is left alone.
    if (error() || isCancelled())
        return;
    // A value of 2 routes to the proxy step; any other value takes the server step.
    if (authenticationNeeded() == 2) {
        attemptToApplyProxyCredentialsAndResume();
        return;
    }
    resumeAfterChallenge(false);
}

void HttpRequest::attemptToApplyProxyCredentialsAndResume()
{
    if (error() || isCancelled())
        return;
    resumeAfterChallenge(true);
}

void HttpRequest::resumeAfterChallenge(bool proxy)
{
    // Holds a strong reference to the request until this call returns.
    auto keep = self();
    // This is a reference, so building or resetting the object here changes the transfer's own
    // field.
    auto& authentication = proxy ? m_transfer.proxyAuthentication : m_transfer.requestAuthentication;
    if (!authentication) {
        // On the first challenge, the object is built from the stored response and its scheme is
        // recorded for the NTLM test and for session entries. Without a response it stays null and
        // the request fails below.
        if (m_transfer.challengeResponse)
            authentication = HttpAuthentication::createFromResponse(*m_transfer.challengeResponse);
        if (authentication)
            proxy ? setProxyAuthenticationScheme(authentication->scheme()) : setAuthenticationScheme(authentication->scheme());
    } else if (m_transfer.challengeUnread && m_transfer.challengeResponse) {
        // A challenge answering credentials just sent refuses them (unless
        // the scheme's exchange goes on): the object then turns invalid.
        authentication->readChallenge(*m_transfer.challengeResponse);
    }
    // Cleared on every path, so a later pass, such as the retry after the delegate answers, never
    // reads the same response twice.
    m_transfer.challengeUnread = false;
    if (!authentication) {
        cancelLoad();
        failWithError(Error(NetworkRequestErrorDomain, HttpInternalErrorWhileApplyingCredentialsType, "Failed to get authentication object from response headers"));
        return;
    }
    // Schemes that need an account domain get an empty realm. Other schemes take the challenge's
    // realm, or an empty one if it has none.
    std::string realm = authentication->requiresAccountDomain() ? std::string() : authentication->realm().value_or("");
    proxy ? setProxyAuthenticationRealm(realm) : setAuthenticationRealm(realm);

    auto& state = HttpRequestState::shared();
    Error why;
    // When isValid refuses, it fills why, and the refusal branch below decides on that basis.
    if (authentication->isValid(&why)) {
        // The challenged exchange is abandoned before any new one is started.
        cancelLoad();
        auto held = proxy ? m_transfer.proxyCredentials : m_transfer.requestCredentials;
        if (held) {
            bool ntlm = authentication->scheme() == HttpAuthentication::SchemeNTLM;
            int count = proxy ? proxyAuthenticationRetryCount() : authenticationRetryCount();
            // The count is read before applyCredentials raises it. For NTLM, a count of 1
            // reapplies (the count becomes 2), a count of 2 fails with an authentication error,
            // and any higher count fails as not applied. Other schemes always reapply.
            if (!(ntlm && count > 1) && applyCredentials(proxy, held)) {
                startRequest();
            } else if (ntlm && count == 2) {
                failWithError(HttpAuthenticationError());
            } else {
                failToApplyCredentials(proxy);
            }
            return;
        }
        // These schemes need no name and password, so no credentials could help.
        if (!authentication->requiresUserNameAndPassword()) {
            // Nothing could be supplied that would change the answer.
            failWithError(HttpAuthenticationError());
            return;
        }
        // This lock serialises credential lookup and delegate asking across requests. The state is
        // checked again after waiting, since the request may have ended while it waited.
        std::unique_lock lock(state.delegateAuthenticationLock);
        if (error() || isCancelled())
            return;
        if (useSessionPersistence()) {
            // Session entries are tried before any other source. A failed apply falls through, and
            // applyCredentials has already removed that entry from the store.
            if (auto entry = findSessionCredentials(proxy); entry && applyCredentials(proxy, entry->credentials)) {
                lock.unlock();
                startRequest();
                return;
            }
        }
        if (auto found = findCredentials(proxy)) {
            bool applied = applyCredentials(proxy, found);
            // Released before starting or failing, so other requests can look up credentials
            // meanwhile.
            lock.unlock();
            applied ? startRequest() : failToApplyCredentials(proxy);
            return;
        }
        // When an answer is pending, the request resumes later through
        // retryUsingSuppliedCredentials or cancelAuthentication. The unique_lock releases on
        // return.
        if (willAskDelegateForCredentials(proxy))
            return;
        lock.unlock();
        failWithError(HttpAuthenticationError());
        return;
    }

    // The refused object is dropped, so the next pass builds a fresh one from the kept response.
    authentication.reset();
    // Only a bad user name or a bad password in the stream domain leads to asking again. Every
    // other refusal fails at once.
    if (why.domain == NetError::StreamDomain && (why.code == HttpAuthentication::BadUserName || why.code == HttpAuthentication::BadPassword)) {
        std::unique_lock lock(state.delegateAuthenticationLock);
        // The refused credentials leave the session store, the pending list and the permanent
        // store before asking, so no lookup offers them again.
        forgetRefusedCredentials(proxy);
        if (error() || isCancelled())
            return;
        setLastActivityTime(0);
        // The challenge response is kept: the answer's retry makes a fresh
        // authentication object from it. The proxy step waits for the answer
        // as the server step does.
        if (willAskDelegateForCredentials(proxy))
            return;
    }
    // Reached when the refusal had another cause, or when nobody can be asked.
    cancelLoad();
    failWithError(HttpAuthenticationError());
}

void HttpRequest::failToApplyCredentials(bool proxy)
{
    // The message differs only in naming proxy or server credentials.
    failWithError(Error(NetworkRequestErrorDomain, HttpInternalErrorWhileApplyingCredentialsType,
        proxy ? "Failed to apply proxy credentials to request" : "Failed to apply credentials to request"));
}

void HttpRequest::forgetRefusedCredentials(bool proxy)
{
    // This is a reference, so the reset at the end clears the transfer's own field.
    auto& held = proxy ? m_transfer.proxyCredentials : m_transfer.requestCredentials;
    if (!held)
        return;
    removeFromSessionStore(proxy, held);
    // Unconfirmed entries for this object are removed, so rememberAcceptedCredentials never saves
    // them permanently.
    std::erase_if(m_transfer.unconfirmedCredentials, [&](const auto& pending) { return pending.second == held; });
    // Refused credentials must not come back from the permanent store on the
    // next attempt either.
    Credential refused { held->username, held->password, CredentialPersistence::Permanent };
    // The URL is read once and reused for the server space below.
    auto currentURL = url();
    if (proxy)
        logIfFailed(CredentialStore::shared().removeCredential(refused, proxySpace(proxyHost(), proxyPort(), proxyAuthenticationRealm())));
    else if (currentURL)
        logIfFailed(CredentialStore::shared().removeCredential(refused, serverSpace(currentURL->host(), currentURL->port().value_or(0), currentURL->scheme(), authenticationRealm())));
    // Cleared last, because every removal above still needs its name and password.
    held.reset();
}

// Only the first source that yields both a name and a password is taken. For a server, that is the
// URL's userinfo, then the main request, then this request's fields (all only if
// credentialsMayGoTo passes), and then the permanent store. For a proxy, it is the main request,
// then this request, then the server fields for NTLM, and then the saved proxy credential. It
// returns null when no source yields both.
std::shared_ptr<const HttpCredentials> HttpRequest::findCredentials(bool proxy)
{
    std::string user;
    std::string pass;
    auto take = [&](const std::string& u, const std::string& p) {
        if (user.empty() && bothSet(u, p)) {
            user = u;
            pass = p;
        }
    };
    auto currentURL = url();
    // For a HEAD twin this is the GET it was made for, so that GET's credentials are also offered.
    auto* main = mainRequest();
    if (!proxy) {
        // Once an origin is recorded, credentials held in the request are offered only to that
        // origin.
        if (currentURL && credentialsMayGoTo(*currentURL)) {
            take(currentURL->user(), currentURL->password());
            if (main)
                take(main->username(), main->password());
            take(username(), password());
        }
        // The permanent store keeps its credentials for their own host,
        // port and scheme.
        if (user.empty() && useKeychainPersistence() && currentURL) {
            // A URL without a port uses 0 here, as saveCredentials does, so lookups and saves hit
            // the same space.
            if (auto saved = savedCredentialsForHost(currentURL->host(), currentURL->port().value_or(0), currentURL->scheme(), authenticationRealm()))
                take(saved->user, saved->password);
        }
    } else {
        if (main)
            take(main->proxyUsername(), main->proxyPassword());
        take(proxyUsername(), proxyPassword());
        if (proxyAuthenticationScheme() == HttpAuthentication::SchemeNTLM)
            take(username(), password());
        if (user.empty()) {
            if (auto saved = savedCredentialsForProxy(proxyHost(), proxyPort(), currentURL ? currentURL->scheme() : "", proxyAuthenticationRealm()))
                take(saved->user, saved->password);
        }
    }
    if (user.empty())
        return nullptr;
    // A new object is made on every call, so pointer identity tells separate finds apart in the
    // session store.
    auto credentials = std::make_shared<HttpCredentials>();
    credentials->username = user;
    credentials->password = pass;
    auto& authentication = proxy ? m_transfer.proxyAuthentication : m_transfer.requestAuthentication;
    // The account domain is filled only for schemes that require one.
    if (authentication && authentication->requiresAccountDomain()) {
        std::string accountDomain = proxy ? proxyDomain() : domain();
        if (accountDomain.empty()) {
            // "DOMAIN\user" names its domain itself; a name with more than
            // one backslash is taken whole.
            auto slash = user.find('\\');
            // "CORP\alice" becomes domain "CORP" and user "alice". "a\b\c" stays whole. With no
            // usable backslash, a proxy falls back to the server domain() and a server keeps an
            // empty domain.
            if (slash != std::string::npos && user.find('\\', slash + 1) == std::string::npos) {
                accountDomain = user.substr(0, slash);
                credentials->username = user.substr(slash + 1);
            } else if (proxy) {
                accountDomain = domain();
            }
        }
        credentials->accountDomain = accountDomain;
    }
    return credentials;
}

bool HttpRequest::credentialsMayGoTo(const Url& target) const
{
    // With no recorded origin, any target is allowed. retryUsingSuppliedCredentials records an
    // origin after a server challenge.
    return !m_transfer.credentialsOrigin || m_transfer.credentialsOrigin->isSameOrigin(target);
}

bool HttpRequest::applyCredentials(bool proxy, const std::shared_ptr<const HttpCredentials>& credentials)
{
    // The count rises before any check, so a null or failed attempt also counts. The NTLM test in
    // resumeAfterChallenge depends on this.
    proxy ? setProxyAuthenticationRetryCount(proxyAuthenticationRetryCount() + 1) : setAuthenticationRetryCount(authenticationRetryCount() + 1);
    auto& authentication = proxy ? m_transfer.proxyAuthentication : m_transfer.requestAuthentication;
    if (!credentials || !authentication || !m_transfer.request)
        return false;
    bool applied;
    {
        // Session entries share authentication objects between requests.
        std::lock_guard lock(HttpRequestState::shared().sessionCredentialsLock);
        // Done under the session lock, because session entries share this object with other
        // requests.
        applied = authentication->applyCredentials(*m_transfer.request, *credentials);
    }
    if (!applied) {
        // A refusing apply also drops any session entry built around these credentials.
        removeFromSessionStore(proxy, credentials);
        return false;
    }
    if (useKeychainPersistence())
        m_transfer.unconfirmedCredentials.emplace_back(proxy, credentials);
    if (useSessionPersistence()) {
        HttpSessionCredentials entry;
        entry.authentication = authentication;
        entry.credentials = credentials;
        // Proxy entries are keyed by host and port. Server entries are keyed by URL, plus the
        // realm when one is known.
        if (proxy) {
            entry.scheme = proxyAuthenticationScheme();
            entry.host = proxyHost();
            entry.port = proxyPort();
        } else {
            entry.scheme = authenticationScheme();
            entry.url = url();
            if (!authenticationRealm().empty())
                entry.realm = authenticationRealm();
        }
        // This replaces any earlier entry holding the same credentials object.
        storeInSessionStore(proxy, std::move(entry));
    }
    (proxy ? m_transfer.proxyCredentials : m_transfer.requestCredentials) = credentials;
    return true;
}

std::optional<HttpSessionCredentials> HttpRequest::findSessionCredentials(bool proxy)
{
    // The request's own fields are read before the shared store is locked:
    // their locks come first wherever both are held, so the order never flips.
    if (proxy) {
        auto host = proxyHost();
        int port = proxyPort();
        // The lock is taken only after the request's fields have been read.
        std::lock_guard lock(HttpRequestState::shared().sessionCredentialsLock);
        for (const auto& entry : storeFor(true)) {
            if (entry.host == host && entry.port == port)
                return entry;
        }
        return std::nullopt;
    }
    auto currentURL = url();
    if (!currentURL)
        return std::nullopt;
    std::string realm = authenticationRealm();
    std::string user = username();
    std::string pass = password();
    std::lock_guard lock(HttpRequestState::shared().sessionCredentialsLock);
    std::optional<HttpSessionCredentials> hostMatch;
    for (const auto& entry : storeFor(false)) {
        // Entries without a URL are skipped, and so are server entries when the request has no
        // URL.
        if (!entry.url)
            continue;
        bool exact = *entry.url == *currentURL;
        if (!exact) {
            // Only the first entry with the same host, scheme and port is kept as a fallback.
            if (hostMatch || entry.url->host() != currentURL->host() || entry.url->scheme() != currentURL->scheme() || entry.url->port() != currentURL->port())
                continue;
        }
        // Realms are compared only when the request's realm and the entry's realm are both known.
        if (!realm.empty() && entry.realm && *entry.realm != realm)
            continue;
        // When the request carries its own name and password, only an entry holding exactly those
        // is accepted.
        if (bothSet(user, pass) && (entry.credentials->username != user || entry.credentials->password != pass))
            continue;
        // An exact URL wins even after a fallback is kept. For entries /a then /b on one host and
        // a request for /b, /a becomes the fallback and /b is returned.
        if (exact)
            return entry;
        hostMatch = entry;
    }
    return hostMatch;
}

// Asking.

bool HttpRequest::willAskDelegateForCredentials(bool proxy)
{
    // Synchronous requests never ask, so the caller fails instead.
    if (isSynchronous())
        return false;
    bool hasBlock;
    HttpRequestDelegate* answerer;
    {
        std::lock_guard lock(m_publishedLock);
        hasBlock = proxy ? bool(m_published.blocks->proxyAuthenticationNeededBlock) : bool(m_published.blocks->authenticationNeededBlock);
        // The delegate is preferred, and the queue answers only when no delegate is set.
        answerer = m_published.delegate ? m_published.delegate : m_published.queue;
    }
    bool responds = answerer && (proxy ? answerer->respondsToProxyAuthenticationNeeded() : answerer->respondsToAuthenticationNeeded());
    if (!responds && !hasBlock)
        return false;
    auto keep = self();
    // The question is put on the main thread, and the captured keep holds the request alive until
    // it runs.
    MainThread::post([keep, proxy] { keep->askDelegateForCredentials(proxy); });
    return true;
}

void HttpRequest::askDelegateForCredentials(bool proxy)
{
    HttpRequestDelegate* answerer;
    Block block;
    {
        std::lock_guard lock(m_publishedLock);
        // Read again under the lock, since the delegate or block may have changed after the post.
        answerer = m_published.delegate ? m_published.delegate : m_published.queue;
        block = proxy ? m_published.blocks->proxyAuthenticationNeededBlock : m_published.blocks->authenticationNeededBlock;
    }
    // A responding answerer wins, and the block is used only when the answerer does not respond.
    if (answerer && (proxy ? answerer->respondsToProxyAuthenticationNeeded() : answerer->respondsToAuthenticationNeeded())) {
        proxy ? answerer->proxyAuthenticationNeededForRequest(*this) : answerer->authenticationNeededForRequest(*this);
    } else if (block) {
        block();
    }
}

void HttpRequest::retryUsingSuppliedCredentials()
{
    auto keep = self();
    // Work runs on the request's own loop, or on the thread threadForRequest assigns when no loop
    // is set.
    auto loop = requestLoop();
    if (!loop)
        loop = threadForRequest(this);
    loop->post([keep] {
        // What the answerer gave for a server's challenge is meant for the
        // server that asked.
        if (keep->authenticationNeeded() == 1)
            keep->m_transfer.credentialsOrigin = keep->url();
        // With a message still built, the challenge step resumes. Otherwise main() starts the
        // request over.
        if (keep->m_transfer.request)
            keep->attemptToApplyCredentialsAndResume();
        else
            keep->main();
    });
}

void HttpRequest::cancelAuthentication()
{
    auto keep = self();
    auto loop = requestLoop();
    if (!loop)
        loop = threadForRequest(this);
    // Posted, so the failure happens on the request's loop and not on the caller's thread.
    loop->post([keep] { keep->failAuthentication(); });
}

void HttpRequest::failAuthentication()
{
    // A late cancel, arriving after the request has ended, does nothing.
    if (error() || isCancelled() || isFinished())
        return;
    cancelLoad();
    failWithError(HttpAuthenticationError());
}

// Before and after the exchange.

void HttpRequest::applySessionAuthorization()
{
    // Headers go out before any challenge only when both switches are on.
    if (!shouldPresentCredentialsBeforeChallenge() || !useSessionPersistence())
        return;
    auto currentURL = url();
    if (!currentURL)
        return;
    // The header is worked out on a message like the one about to be sent
    // (Digest signs the method and the target) and kept with the request's
    // headers.
    auto headerFrom = [&](const HttpSessionCredentials& entry, const char* name) -> std::optional<std::string> {
        // A scratch message uses the same method, URL and HTTP version as the real one. The real
        // request gains only the copied header.
        HttpRequestMessage scratch(requestMethod(), *currentURL, useHTTPVersionOne() ? HttpRequestMessage::Version::Http10 : HttpRequestMessage::Version::Http11);
        // The lock is needed because the entry's authentication object is shared with other
        // requests.
        std::lock_guard lock(HttpRequestState::shared().sessionCredentialsLock);
        if (!entry.authentication->applyCredentials(scratch, *entry.credentials))
            return std::nullopt;
        return scratch.headers().get(name);
    };
    // Skipped when an Authorization header already exists, or when the request's own name and
    // password are set with the Basic scheme.
    if (!requestHeaders().contains("Authorization") && !(bothSet(username(), password()) && authenticationScheme() == HttpAuthentication::SchemeBasic)) {
        if (auto entry = findSessionCredentials(false)) {
            // Entries with no authentication object are the Basic ones stored by
            // rememberAcceptedCredentials, so their header is built directly.
            if (!entry->authentication) {
                addRequestHeader("Authorization", "Basic " + base64forData(entry->credentials->username + ":" + entry->credentials->password));
            } else if (auto value = headerFrom(*entry, "Authorization")) {
                addRequestHeader("Authorization", *value);
                setAuthenticationScheme(entry->scheme);
            } else {
                // An entry whose object refuses is dropped, so it is not tried again.
                removeFromSessionStore(false, entry->credentials);
            }
        }
    }
    // A proxy header is added only when a proxy host is set and the entry has an authentication
    // object.
    if (!proxyHost().empty()) {
        if (auto entry = findSessionCredentials(true); entry && entry->authentication) {
            if (auto value = headerFrom(*entry, "Proxy-Authorization"))
                addRequestHeader("Proxy-Authorization", *value);
            else
                removeFromSessionStore(true, entry->credentials);
        }
    }
}

void HttpRequest::rememberAcceptedCredentials()
{
    auto currentURL = url();
    // Each pending pair is saved permanently, proxy pairs under the proxy host, port and realm.
    for (const auto& [proxy, credentials] : m_transfer.unconfirmedCredentials) {
        Credential credential { credentials->username, credentials->password, CredentialPersistence::Permanent };
        if (proxy)
            saveCredentialsForProxy(credential, proxyHost(), proxyPort(), proxyAuthenticationRealm());
        else if (currentURL)
            saveCredentials(credential, currentURL->host(), currentURL->port().value_or(0), currentURL->scheme(), authenticationRealm());
    }
    // Cleared so that a second success saves nothing twice.
    m_transfer.unconfirmedCredentials.clear();
    // Basic credentials that were sent without any challenge object are stored in the session
    // without one, so later requests reuse them.
    if (!m_transfer.requestAuthentication && authenticationScheme() == HttpAuthentication::SchemeBasic && bothSet(username(), password()) && useSessionPersistence()
        && currentURL && credentialsMayGoTo(*currentURL)) {
        {
            // The fields are read before the store is locked, the same order
            // findSessionCredentials keeps.
            std::string user = username();
            std::string pass = password();
            std::lock_guard lock(HttpRequestState::shared().sessionCredentialsLock);
            for (const auto& known : storeFor(false)) {
                // This return leaves the whole method: an identical entry already exists.
                if (!known.authentication && known.url == currentURL && known.credentials->username == user && known.credentials->password == pass)
                    return;
            }
        }
        // The scoped lock has already ended, because storeInSessionStore takes it again.
        auto credentials = std::make_shared<HttpCredentials>();
        credentials->username = username();
        credentials->password = password();
        HttpSessionCredentials entry;
        entry.credentials = std::move(credentials);
        entry.url = currentURL;
        entry.scheme = HttpAuthentication::SchemeBasic;
        storeInSessionStore(false, std::move(entry));
    }
}

void HttpRequest::releaseAuthentication()
{
    // The challenge objects and the response are dropped, while held credentials and session
    // entries remain.
    m_transfer.requestAuthentication.reset();
    m_transfer.proxyAuthentication.reset();
    m_transfer.challengeResponse.reset();
}

}
