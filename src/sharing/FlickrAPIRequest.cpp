/*
 * Runs one Flickr call at a time and reads its answer. A call is built and signed, then handed to
 * run(), which cancels any earlier call, remembers the kind of call in m_call and starts the HTTP
 * request with this object as its delegate. The HTTP client's callbacks are checked against
 * m_running, so a replaced request is ignored. The finished request is taken out of m_running, and
 * answer() reads the body by kind: a form for the two OAuth steps, JSON for methods and XML for
 * uploads. The delegate then gets tokens, a flattened FlickrResponse or an Error. Free helpers
 * flatten JSON, pick attributes out of start tags and take apart the OAuth callback address.
 */
#include "sharing/FlickrAPIRequest.h"

#include <cctype>
#include <filesystem>

#include "http/HttpFormDataRequest.h"
#include "http/HttpRequest.h"
#include "json/JsonConveniences.h"
#include "sharing/FlickrAPIContext.h"

namespace montrelle {

namespace {

// Every error this code reports is in the Flickr domain, optionally wrapping the HTTP client's
// error.
Error flickrError(int code, std::string message, std::shared_ptr<const Error> underlying = nullptr)
{
    return Error(kFlickrErrorDomain, code, std::move(message), std::move(underlying));
}

// Gives the first pair with that name. A missing name and an empty value both give an empty text,
// and callers treat them alike.
std::string valueOf(const OAuthSigner::Parameters& pairs, const std::string& name)
{
    for (const auto& [key, value] : pairs) {
        if (key == name)
            return value;
    }
    return {};
}

// Flattens nested JSON into dotted paths. For {"stat":"ok","frob":{"_content":"abc"}} it stores
// "stat"="ok" and "frob._text"="abc". Array items are indexed, as in "photos.photo.0.id". A null
// is stored as an empty text, and a later equal path overwrites an earlier one.
void flatten(const JsonValue& value, const std::string& path, FlickrResponse& into)
{
    if (const JsonObject* object = value.object()) {
        for (const auto& [key, member] : *object) {
            // The site's JSON puts a text node under "_content".
            std::string name = key == "_content" ? "_text" : key;
            // At the top level the path is empty, so names there get no leading ".".
            flatten(member, path.empty() ? name : path + "." + name, into);
        }
    } else if (const JsonArray* array = value.array()) {
        for (size_t i = 0; i < array->size(); ++i)
            flatten((*array)[i], path + "." + std::to_string(i), into);
    } else if (const std::string* text = value.string()) {
        into.entries[path] = *text;
    } else if (const JsonNumber* number = value.number()) {
        into.entries[path] = number->text();
    } else if (const bool* flag = value.boolean()) {
        into.entries[path] = *flag ? "1" : "0";
    } else {
        into.entries[path] = "";
    }
}

// Only these five named entities are decoded. Any other "&…", numeric ones included, is copied as
// it stands, so "a&amp;b&#38;" gives "a&b&#38;".
std::string decodeEntities(std::string_view text)
{
    static const std::pair<std::string_view, char> entities[] = {
        { "&amp;", '&' }, { "&lt;", '<' }, { "&gt;", '>' }, { "&quot;", '"' }, { "&apos;", '\'' }
    };
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&') {
            for (const auto& [entity, character] : entities) {
                // substr stops at the end of the text, so a cut-off "&am" at the end matches
                // nothing and is copied.
                if (text.substr(i, entity.size()) == entity) {
                    out += character;
                    i += entity.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            out += text[i++];
    }
    return out;
}

// The value of an attribute inside one start tag (`tag` holds the text
// between "<" and ">").
std::optional<std::string> attribute(std::string_view tag, std::string_view name)
{
    // The name must follow whitespace, so "stat" is not found inside "xstat", and the tag's own
    // name at position 0 never counts. In `rsp stat="ok"` the search for stat gives "ok".
    for (size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
        bool startsWord = at > 0 && std::isspace(static_cast<unsigned char>(tag[at - 1]));
        size_t next = at + name.size();
        while (next < tag.size() && std::isspace(static_cast<unsigned char>(tag[next])))
            ++next;
        if (!startsWord || next >= tag.size() || tag[next] != '=')
            continue;
        ++next;
        while (next < tag.size() && std::isspace(static_cast<unsigned char>(tag[next])))
            ++next;
        // A found attribute whose value has no quotes ends the search with no value; later matches
        // are not tried.
        if (next >= tag.size() || (tag[next] != '"' && tag[next] != '\''))
            return std::nullopt;
        // The value runs to the next quote of the same kind that opened it, so 'a"b' keeps its
        // double quote.
        size_t end = tag.find(tag[next], next + 1);
        if (end == std::string_view::npos)
            return std::nullopt;
        return decodeEntities(tag.substr(next + 1, end - next - 1));
    }
    return std::nullopt;
}

// The start tag of the first element of that name: its text between "<"
// and ">", and where it ends.
std::optional<std::pair<std::string_view, size_t>> startTag(std::string_view xml, std::string_view name)
{
    std::string open = "<" + std::string(name);
    for (size_t at = xml.find(open); at != std::string_view::npos; at = xml.find(open, at + 1)) {
        size_t after = at + open.size();
        // The name must be followed by whitespace, ">" or "/", so searching for "photo" skips
        // "<photoid".
        if (after < xml.size() && (std::isspace(static_cast<unsigned char>(xml[after])) || xml[after] == '>' || xml[after] == '/')) {
            size_t close = xml.find('>', after);
            if (close == std::string_view::npos)
                return std::nullopt;
            // Returns the tag's text without "<" and ">", and the offset just past ">", where the
            // element's content starts.
            return std::make_pair(xml.substr(at + 1, close - at - 1), close + 1);
        }
    }
    return std::nullopt;
}

}

std::string FlickrResponse::text(const std::string& path) const
{
    auto found = entries.find(path);
    // A missing path gives an empty text, the same as an entry stored empty.
    return found == entries.end() ? std::string() : found->second;
}

ErrorOr<FlickrResponse> parseFlickrJSONResponse(const std::string& body)
{
    auto value = JSONValue(body);
    // The answer must be a JSON object; a bare array or value is treated as unreadable.
    if (!value || !value->object())
        return flickrError(FlickrFaultyResponseError, "Flickr's answer could not be read.");
    FlickrResponse response;
    flatten(*value, "", response);
    if (response.text("stat") != "ok") {
        std::string message = response.text("message");
        // For message "Invalid frob" and code "108" this reads "Flickr refused the call: Invalid
        // frob (code 108).".
        return flickrError(FlickrAPIFailureError,
            "Flickr refused the call" + (message.empty() ? std::string(".") : ": " + message + " (code " + response.text("code") + ")."));
    }
    return response;
}

ErrorOr<FlickrResponse> parseFlickrUploadResponse(const std::string& body)
{
    // The XML is not parsed as a whole. The rsp start tag gives stat, and the searches for err and
    // photoid start just past it.
    auto rsp = startTag(body, "rsp");
    if (!rsp)
        return flickrError(FlickrFaultyResponseError, "Flickr's answer to the upload could not be read.");
    std::string_view rest = std::string_view(body).substr(rsp->second);
    if (attribute(rsp->first, "stat").value_or("") != "ok") {
        auto err = startTag(rest, "err");
        std::string message = err ? attribute(err->first, "msg").value_or("") : "";
        std::string code = err ? attribute(err->first, "code").value_or("") : "";
        return flickrError(FlickrAPIFailureError,
            "Flickr refused the upload" + (message.empty() ? std::string(".") : ": " + message + " (code " + code + ")."));
    }
    auto photoid = startTag(rest, "photoid");
    if (!photoid)
        return flickrError(FlickrFaultyResponseError, "Flickr's answer to the upload names no photo.");
    // The photo id is the text up to "</photoid>", with entities decoded and nothing trimmed, so
    // "<photoid> 12 </photoid>" keeps its spaces.
    std::string_view after = rest.substr(photoid->second);
    size_t end = after.find("</photoid>");
    if (end == std::string_view::npos)
        return flickrError(FlickrFaultyResponseError, "Flickr's answer to the upload could not be read.");
    std::string id = decodeEntities(after.substr(0, end));
    if (id.empty())
        return flickrError(FlickrFaultyResponseError, "Flickr's answer to the upload names no photo.");
    FlickrResponse response;
    // Shaped like the JSON flattening, so callers read "photoid._text" and "stat" the same way for
    // both answers.
    response.entries["stat"] = "ok";
    response.entries["photoid._text"] = id;
    return response;
}

bool ExtractOAuthCallback(const std::string& received, const std::string& callbackBase,
    std::string* requestToken, std::string* verifier)
{
    if (received.compare(0, callbackBase.size(), callbackBase) != 0)
        return false;
    // Browsers and URL tools may write the address with an empty path,
    // "montrelle://callback/?…": the same address.
    size_t query = callbackBase.size();
    if (query < received.size() && received[query] == '/')
        ++query;
    if (query >= received.size() || received[query] != '?')
        return false;
    std::string values = received.substr(query + 1);
    // Anything after "#" is dropped before the pairs are read.
    values = values.substr(0, values.find('#'));
    // The site writes the address as a form would: "+" is a space.
    auto pairs = OAuthSigner::decodePairs(values, true);
    std::string token = valueOf(pairs, "oauth_token");
    std::string checked = valueOf(pairs, "oauth_verifier");
    // On any false result the two outputs are left as they were.
    if (token.empty() || checked.empty())
        return false;
    *requestToken = token;
    *verifier = checked;
    return true;
}

FlickrAPIRequest::FlickrAPIRequest(FlickrAPIContext& context)
    : m_context(context)
{
}

FlickrAPIRequest::~FlickrAPIRequest()
{
    // Cancelling here stops the HTTP request from calling back into a destroyed object.
    cancel();
}

void FlickrAPIRequest::cancel()
{
    // m_running is emptied first, so isRunning() is false afterwards and a late callback from the
    // old request fails the identity check.
    if (auto running = std::move(m_running))
        running->clearDelegatesAndCancel();
}

void FlickrAPIRequest::run(std::shared_ptr<HttpRequest> request, Call call)
{
    // Cancelling first is what silences a replaced call: its delegates are cleared, and m_running
    // no longer points at it.
    cancel();
    m_call = call;
    m_running = request;
    // The timeout is read only here, so setRequestTimeoutInterval affects later calls, not the one
    // already running.
    request->setTimeOutSeconds(m_timeout);
    request->setDelegate(this);
    request->startAsynchronous();
}

void FlickrAPIRequest::fail(const Error& error)
{
    // Without a delegate, the error is dropped.
    if (m_delegate)
        m_delegate->flickrAPIRequestDidFailWithError(*this, error);
}

void FlickrAPIRequest::fetchOAuthRequestTokenWithCallbackURL(const std::string& callbackURL)
{
    auto url = Url::parse(FlickrAPIContext::OAuthEndpoint() + "request_token");
    if (url.isError())
        return fail(flickrError(FlickrConnectionError, "The Flickr address is not valid: " + url.error().message));
    // The request token is asked for before any user is known.
    OAuthSigner signer(m_context.key(), m_context.sharedSecret());
    // The signer has no token yet, and the callback address goes in as an OAuth parameter.
    auto oauth = signer.sign("GET", *url, {}, { { "oauth_callback", callbackURL } });
    auto request = HttpRequest::requestWithURL(*url);
    request->addRequestHeader("Authorization", OAuthSigner::authorizationHeader(oauth));
    run(request, Call::RequestToken);
}

void FlickrAPIRequest::fetchOAuthAccessTokenWithRequestToken(const std::string& requestToken, const std::string& verifier)
{
    auto url = Url::parse(FlickrAPIContext::OAuthEndpoint() + "access_token");
    if (url.isError())
        return fail(flickrError(FlickrConnectionError, "The Flickr address is not valid: " + url.error().message));
    OAuthSigner signer(m_context.key(), m_context.sharedSecret());
    // The token secret comes from the context, so the request token's secret must be stored there
    // with setOAuthTokenSecret before this call.
    signer.setToken(requestToken, m_context.OAuthTokenSecret());
    auto oauth = signer.sign("GET", *url, {}, { { "oauth_verifier", verifier } });
    auto request = HttpRequest::requestWithURL(*url);
    request->addRequestHeader("Authorization", OAuthSigner::authorizationHeader(oauth));
    run(request, Call::AccessToken);
}

void FlickrAPIRequest::callAPIMethodWithGET(const std::string& method, const OAuthSigner::Parameters& arguments)
{
    OAuthSigner::Parameters all = arguments;
    all.emplace_back("method", method);
    all.emplace_back("format", "json");
    all.emplace_back("nojsoncallback", "1");
    // Without an OAuth token a call goes the old way: signed over its
    // arguments with the shared secret, carrying the auth token if any.
    bool oauth = !m_context.OAuthToken().empty();
    if (!oauth)
        all = m_context.signedArguments(std::move(all));
    std::string query;
    for (const auto& [name, value] : all)
        query += (query.empty() ? "" : "&") + OAuthSigner::encode(name) + "=" + OAuthSigner::encode(value);
    std::string endpoint = FlickrAPIContext::RESTAPIEndpoint();
    // An endpoint that already has a query is extended with "&" rather than a second "?".
    auto url = Url::parse(endpoint + (endpoint.find('?') == std::string::npos ? "?" : "&") + query);
    if (url.isError())
        return fail(flickrError(FlickrConnectionError, "The Flickr address is not valid: " + url.error().message));
    auto request = HttpRequest::requestWithURL(*url);
    if (oauth)
        request->addRequestHeader("Authorization", OAuthSigner::authorizationHeader(m_context.signer().sign("GET", *url, {})));
    run(request, Call::Method);
}

void FlickrAPIRequest::uploadImageStream(const std::string& path, const std::string& suggestedFilename, const std::string& MIMEType,
    const OAuthSigner::Parameters& arguments)
{
    std::error_code ignored;
    // The error code keeps filesystem errors from throwing; a missing path or a folder fails at
    // once, before any request.
    if (!std::filesystem::is_regular_file(path, ignored))
        return fail(flickrError(FlickrFileError, "The picture to upload could not be read: " + path));
    auto url = Url::parse(FlickrAPIContext::uploadEndpoint());
    if (url.isError())
        return fail(flickrError(FlickrConnectionError, "The Flickr address is not valid: " + url.error().message));
    // The form's text fields take part in the signature; the photo does not.
    auto oauth = m_context.signer().sign("POST", *url, arguments);
    auto request = HttpFormDataRequest::requestWithURL(*url);
    for (const auto& [name, value] : arguments)
        request->addPostValue(value, name);
    request->addFile(path, suggestedFilename, MIMEType, "photo");
    request->addRequestHeader("Authorization", OAuthSigner::authorizationHeader(oauth));
    run(request, Call::Upload);
}

void FlickrAPIRequest::requestFinished(HttpRequest& request)
{
    // Callbacks from a request that was replaced or cancelled are ignored.
    if (&request != m_running.get())
        return;
    // m_running is emptied before the delegate hears, so a delegate that starts a new call from
    // its callback does not cancel this finished request.
    auto finished = std::move(m_running);
    answer(m_call, finished->responseStatusCode(), finished->responseString().value_or(""));
}

void FlickrAPIRequest::requestFailed(HttpRequest& request)
{
    if (&request != m_running.get())
        return;
    auto failed = std::move(m_running);
    // The site refuses a bad signature or token with 401 and no challenge
    // the HTTP client could answer: that is the site's answer, not a
    // failure to reach it.
    if (failed->responseStatusCode() == 401)
        return answer(m_call, 401, failed->responseString().value_or(""));
    std::shared_ptr<const Error> underlying;
    std::string message = "Flickr could not be reached.";
    if (auto error = failed->error()) {
        // The HTTP client's error is copied and kept as the underlying error of the Flickr one.
        underlying = std::make_shared<const Error>(*error);
        message = "Flickr could not be reached: " + error->message;
    }
    fail(flickrError(FlickrConnectionError, message, underlying));
}

void FlickrAPIRequest::answer(Call call, int status, const std::string& body)
{
    // For status 401 and body "oauth_problem=signature_invalid", this reports "Flickr answered
    // with the status 401 (signature_invalid).".
    if (status != 200) {
        // The OAuth steps tell what went wrong as a form ("oauth_problem=…").
        std::string problem = valueOf(OAuthSigner::decodePairs(body, true), "oauth_problem");
        return fail(flickrError(FlickrHTTPStatusError,
            "Flickr answered with the status " + std::to_string(status) + (problem.empty() ? "." : " (" + problem + ").")));
    }
    switch (call) {
    case Call::RequestToken: {
        // Token answers are form-encoded, with "+" read as a space.
        auto pairs = OAuthSigner::decodePairs(body, true);
        std::string token = valueOf(pairs, "oauth_token");
        std::string secret = valueOf(pairs, "oauth_token_secret");
        if (token.empty() || secret.empty())
            return fail(flickrError(FlickrFaultyResponseError, "Flickr's answer holds no request token."));
        if (m_delegate)
            m_delegate->flickrAPIRequestDidObtainOAuthRequestToken(*this, token, secret);
        return;
    }
    case Call::AccessToken: {
        auto pairs = OAuthSigner::decodePairs(body, true);
        std::string token = valueOf(pairs, "oauth_token");
        std::string secret = valueOf(pairs, "oauth_token_secret");
        if (token.empty() || secret.empty())
            return fail(flickrError(FlickrFaultyResponseError, "Flickr's answer holds no access token."));
        if (m_delegate)
            m_delegate->flickrAPIRequestDidObtainOAuthAccessToken(*this, token, secret, valueOf(pairs, "fullname"),
                valueOf(pairs, "username"), valueOf(pairs, "user_nsid"));
        return;
    }
    case Call::Method:
    case Call::Upload: {
        // Method calls asked for JSON; the upload endpoint answers in XML.
        auto response = call == Call::Method ? parseFlickrJSONResponse(body) : parseFlickrUploadResponse(body);
        if (response.isError())
            return fail(response.error());
        if (m_delegate)
            m_delegate->flickrAPIRequestDidCompleteWithResponse(*this, *response);
        return;
    }
    }
}

}
