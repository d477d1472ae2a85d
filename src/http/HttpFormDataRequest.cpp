/*
 * Collects a form's text values and its file or data parts under m_formLock, and turns them into a
 * URL-encoded or multipart/form-data body when the request starts. buildPostBody lays the body out
 * in an HttpFormDataBody (m_body), with strings encoded in the request's text encoding and files
 * opened but not yet read. One of two paths then sends it. postBodySource hands the engine a fresh
 * reader over those pieces. copyBodyToPostData instead reads the pieces through into the engine's
 * own post data, when the body must be compressed or is not streamed from disk. A building error
 * resets m_body and returns before the base class builds anything.
 */
#include "http/HttpFormDataRequest.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "platform/net/MimeType.h"
#include "platform/core/Uuid.h"

namespace montrelle {

namespace {

// The read size the engine copies files with.
constexpr size_t kCopyBufferSize = 262144;

bool hasLineBreak(const std::string& text)
{
    return text.find_first_of("\r\n") != std::string::npos;
}

// A name inside a quoted header parameter: a quote or a line break would
// end the parameter or the header, so they are escaped as browsers escape
// them; everything else goes as it is.
std::string quotedParameter(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // Example: a key of a"b becomes a%22b, so the quoted name="..." parameter stays a single
    // parameter.
    for (char c : text) {
        switch (c) {
        case '"':
            out += "%22";
            break;
        case '\r':
            out += "%0D";
            break;
        case '\n':
            out += "%0A";
            break;
        default:
            out += c;
        }
    }
    return out;
}

Error lineBreakInContentTypeError(const std::string& key)
{
    // The key passes through quotedParameter, so the message carries no raw quote or line break
    // from it.
    return Error(NetworkRequestErrorDomain, HttpInternalErrorWhileBuildingRequestType,
        "The content type of the part '" + quotedParameter(key) + "' holds a line break");
}

}

HttpFormDataRequest::HttpFormDataRequest(const std::optional<Url>& url)
    : HttpRequest(url)
{
    setRequestMethod("POST");
}

std::shared_ptr<HttpFormDataRequest> HttpFormDataRequest::requestWithURL(const std::optional<Url>& url)
{
    return make<HttpFormDataRequest>(url);
}

std::shared_ptr<HttpRequest> HttpFormDataRequest::makeRequestOfSameClass(const std::optional<Url>& url)
{
    // Used when the base class copies a request: the copy is again a form request, so
    // prepareCopiedBody can take the form over from the source.
    return make<HttpFormDataRequest>(url);
}

void HttpFormDataRequest::prepareCopiedBody(HttpRequest& source)
{
    // Only a form source carries values and parts; any other source gets the base class's copying
    // alone.
    if (auto* form = dynamic_cast<HttpFormDataRequest*>(&source)) {
        setPostData(form->postData());
        setFileData(form->fileData());
        setPostFormat(form->postFormat());
        setStringEncoding(form->stringEncoding());
    }
    // The body the source sent is not the copy's to send: it rebuilds its
    // own from the form, so a body file of the source's is neither shared
    // (it goes with the source) nor kept as a duplicate.
    setPostBodyFilePath({});
    HttpRequest::prepareCopiedBody(source);
    // A temporary body file the base copying still made is deleted and its flag cleared, since
    // this copy rebuilds its body from the form.
    if (didCreateTemporaryPostDataFile()) {
        removeTemporaryUploadFile();
        setDidCreateTemporaryPostDataFile(false);
    }
}

// Text values.

void HttpFormDataRequest::addPostValue(const std::optional<std::string>& value, const std::optional<std::string>& key)
{
    if (!key)
        return;
    std::lock_guard lock(m_formLock);
    // The list exists only after something is added, which is what lets buildPostBody treat the
    // request as a form.
    if (!m_postData)
        m_postData.emplace();
    m_postData->push_back({ *key, value });
}

void HttpFormDataRequest::setPostValue(const std::optional<std::string>& value, const std::optional<std::string>& key)
{
    if (!key)
        return;
    {
        // The lock is released before addPostValue, which takes m_formLock itself; a std::mutex
        // locked twice on one thread deadlocks. Every entry with the key is removed, including
        // duplicates added earlier.
        std::lock_guard lock(m_formLock);
        if (m_postData)
            std::erase_if(*m_postData, [&](const PostValue& entry) { return entry.key == *key; });
    }
    addPostValue(value, key);
}

// File and data parts.

void HttpFormDataRequest::addFile(const std::string& path, const std::string& key)
{
    addFile(path, std::nullopt, std::nullopt, key);
}

void HttpFormDataRequest::addFile(const std::string& path, const std::optional<std::string>& fileName, const std::optional<std::string>& contentType, const std::string& key)
{
    struct stat info { };
    // A missing path or a directory fails the request, but the method goes on and the part is
    // still recorded.
    if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        failWithError(Error(NetworkRequestErrorDomain, HttpInternalErrorWhileBuildingRequestType, "No file exists at " + path));
    // Example: /tmp/upload/photo.jpg with no file name given is sent as photo.jpg.
    auto name = fileName ? *fileName : std::filesystem::path(path).filename().string();
    // The type is the caller's, else one guessed from the path, else MimeType::kOctetStream.
    auto type = contentType ? contentType : mimeTypeForFileAtPath(path);
    // For a file part, data holds the path, not the contents; the file is opened only when the
    // body is built.
    addFilePart({ key, name, type.value_or(MimeType::kOctetStream), true, std::make_shared<const std::string>(path) });
}

void HttpFormDataRequest::setFile(const std::string& path, const std::string& key)
{
    // The set variants drop every earlier file or data part with this key, then add one.
    removeFileParts(key);
    addFile(path, key);
}

void HttpFormDataRequest::setFile(const std::string& path, const std::optional<std::string>& fileName, const std::optional<std::string>& contentType, const std::string& key)
{
    removeFileParts(key);
    addFile(path, fileName, contentType, key);
}

void HttpFormDataRequest::addData(std::string data, const std::string& key)
{
    // The short form names the part "file". The long form given no file name keeps none, which
    // goes out as an empty filename.
    addData(std::move(data), "file", std::nullopt, key);
}

void HttpFormDataRequest::addData(std::string data, const std::optional<std::string>& fileName, const std::optional<std::string>& contentType, const std::string& key)
{
    // The bytes move into a shared string, so copies of the part list (fileData, request copies)
    // share them.
    addFilePart({ key, fileName, contentType.value_or(MimeType::kOctetStream), false, std::make_shared<const std::string>(std::move(data)) });
}

void HttpFormDataRequest::setData(std::string data, const std::string& key)
{
    removeFileParts(key);
    addData(std::move(data), key);
}

void HttpFormDataRequest::setData(std::string data, const std::optional<std::string>& fileName, const std::optional<std::string>& contentType, const std::string& key)
{
    removeFileParts(key);
    addData(std::move(data), fileName, contentType, key);
}

void HttpFormDataRequest::addFilePart(FilePart part)
{
    // A line break would end the part's headers early and let the type
    // write headers (or a whole part) of its own.
    if (hasLineBreak(part.contentType)) {
        // A refused part is not recorded.
        failWithError(lineBreakInContentTypeError(part.key));
        return;
    }
    std::lock_guard lock(m_formLock);
    if (!m_fileData)
        m_fileData.emplace();
    m_fileData->push_back(std::move(part));
}

void HttpFormDataRequest::removeFileParts(const std::string& key)
{
    std::lock_guard lock(m_formLock);
    if (m_fileData)
        std::erase_if(*m_fileData, [&](const FilePart& part) { return part.key == key; });
}

// Accessors.

std::optional<std::vector<HttpFormDataRequest::PostValue>> HttpFormDataRequest::postData()
{
    std::lock_guard lock(m_formLock);
    // Returns a copy taken under the lock, so a caller can walk it while other threads keep
    // adding.
    return m_postData;
}

void HttpFormDataRequest::setPostData(std::optional<std::vector<PostValue>> values)
{
    std::lock_guard lock(m_formLock);
    m_postData = std::move(values);
}

std::optional<std::vector<HttpFormDataRequest::FilePart>> HttpFormDataRequest::fileData()
{
    std::lock_guard lock(m_formLock);
    return m_fileData;
}

void HttpFormDataRequest::setFileData(std::optional<std::vector<FilePart>> parts)
{
    std::lock_guard lock(m_formLock);
    m_fileData = std::move(parts);
}

int HttpFormDataRequest::postFormat()
{
    std::lock_guard lock(m_formLock);
    return m_postFormat;
}

void HttpFormDataRequest::setPostFormat(int format)
{
    std::lock_guard lock(m_formLock);
    m_postFormat = format;
}

TextEncoding HttpFormDataRequest::stringEncoding()
{
    std::lock_guard lock(m_formLock);
    return m_stringEncoding;
}

void HttpFormDataRequest::setStringEncoding(TextEncoding encoding)
{
    std::lock_guard lock(m_formLock);
    m_stringEncoding = std::move(encoding);
}

// Building the body.

std::string HttpFormDataRequest::encodeURL(const std::string& string)
{
    // A string the encoding cannot write gives an empty result rather than a partly escaped one.
    auto bytes = stringEncoding().encode(string);
    if (bytes.isError())
        return {};
    // Forms escape the tilde too, unlike URLs: nothing but letters,
    // digits, '-', '.' and '_' goes as it is.
    std::string out;
    for (char c : Url::percentEncode(*bytes)) {
        // Any '~' that percentEncode leaves is escaped here, so "a~b" ends as "a%7Eb".
        if (c == '~')
            out += "%7E";
        else
            out += c;
    }
    return out;
}

void HttpFormDataRequest::appendPostString(const std::string& string)
{
    // A string the encoding cannot write is dropped with no error.
    auto bytes = stringEncoding().encode(string);
    if (bytes.isError())
        return;
    // While buildPostBody lays the body out, text goes into m_body's pieces. When there is no
    // m_body, as after copyBodyToPostData has taken it, text goes straight into the engine's post
    // data.
    if (m_body)
        m_body->appendBytes(*bytes);
    else
        appendPostData(*bytes);
}

void HttpFormDataRequest::appendPostFile(const std::string& path)
{
    if (!m_body)
        m_body.emplace();
    // appendFile opens the file and records its current length; nothing is read yet.
    auto appended = m_body->appendFile(path);
    if (appended.isError()) {
        // Sending the part empty would pass a lost file off as a success.
        auto cause = std::make_shared<Error>(appended.error());
        // The file system's error is kept as the cause.
        failWithError(Error(NetworkRequestErrorDomain, HttpFileManagementError, "Failed to read file at path '" + path + "'", cause));
    }
}

void HttpFormDataRequest::buildPostBody()
{
    // Building happens once; HttpNetworkQueue::addOperation calls this twice for accurate
    // progress.
    if (haveBuiltPostBody())
        return;
    bool hasForm;
    bool hasParts;
    {
        std::lock_guard lock(m_formLock);
        // Present but empty lists still make this a form, since only an add or a setter creates
        // them.
        hasForm = m_postData || m_fileData;
        hasParts = m_fileData && !m_fileData->empty();
    }
    // Without a form, the base class builds whatever body was set by other means.
    if (!hasForm) {
        HttpRequest::buildPostBody();
        return;
    }
    // Any file or data part turns on streaming from disk; text values alone do not.
    if (hasParts)
        setShouldStreamPostDataFromDisk(true);
    m_body.emplace();
    m_sendsBodyFromPieces = false;
    // Any format other than URL-encoded builds multipart.
    if (postFormat() == HttpPostFormatURLEncoded)
        buildURLEncodedPostBody();
    else
        buildMultipartFormDataPostBody();
    if (error()) {
        // A failed layout leaves no pieces behind: postBodySource then returns null, and the files
        // the body opened are released.
        m_body.reset();
        return;
    }
    // Compressing works on the engine's own body file; otherwise the parts
    // go out straight from their files.
    if (shouldStreamPostDataFromDisk() && !shouldCompressRequestBody())
        m_sendsBodyFromPieces = true;
    else
        copyBodyToPostData();
    // copyBodyToPostData fails when a file errors or ends early mid-read.
    if (error())
        return;
    HttpRequest::buildPostBody();
}

void HttpFormDataRequest::copyBodyToPostData()
{
    // The body is moved out and m_body reset first. The source built here then holds the pieces,
    // and any later appendPostString goes to post data.
    auto body = std::move(*m_body);
    m_body.reset();
    auto source = body.makeSource();
    std::string buffer(kCopyBufferSize, '\0');
    for (;;) {
        // Reads at most kCopyBufferSize bytes. A read stops at the end of a piece, so a short
        // count does not mean the body is done.
        auto count = source->read(reinterpret_cast<uint8_t*>(buffer.data()), buffer.size());
        if (count < 0) {
            auto cause = std::make_shared<Error>(source->error());
            failWithError(Error(NetworkRequestErrorDomain, HttpFileManagementError, "Failed to read the form's files", cause));
            return;
        }
        if (count == 0)
            return;
        // Only the bytes actually read are appended; the rest of the buffer may hold bytes from an
        // earlier read.
        appendPostData(buffer.substr(0, static_cast<size_t>(count)));
    }
}

std::shared_ptr<HttpBodySource> HttpFormDataRequest::postBodySource()
{
    // Null unless buildPostBody chose to send from pieces; the engine then sends its own post
    // data.
    if (!m_sendsBodyFromPieces || !m_body)
        return nullptr;
    // Each call makes a new reader at the start of the body, so a retried send goes through the
    // same open files again.
    return m_body->makeSource();
}

void HttpFormDataRequest::buildURLEncodedPostBody()
{
    auto parts = fileData();
    // Parts cannot be URL-encoded: the format is switched to multipart for good, and the multipart
    // builder runs instead.
    if (parts && !parts->empty()) {
        setPostFormat(HttpPostFormatMultipart);
        buildMultipartFormDataPostBody();
        return;
    }
    addRequestHeader("Content-Type", "application/x-www-form-urlencoded; charset=" + stringEncoding().ianaName());
    auto values = postData().value_or(std::vector<PostValue>());
    // Example: values (a, "1") and (b, none) give "a=1&b="; a '&' goes only between pairs.
    for (size_t i = 0; i < values.size(); ++i) {
        // A pair added with no value is sent as "key=".
        appendPostString(encodeURL(values[i].key) + "=" + encodeURL(values[i].value.value_or("")) + (i + 1 < values.size() ? "&" : ""));
    }
}

void HttpFormDataRequest::buildMultipartFormDataPostBody()
{
    auto values = postData().value_or(std::vector<PostValue>());
    auto parts = fileData().value_or(std::vector<FilePart>());
    for (const auto& part : parts) {
        // Checked again because setFileData can install parts that never went through
        // addFilePart's check.
        if (hasLineBreak(part.contentType)) {
            failWithError(lineBreakInContentTypeError(part.key));
            return;
        }
    }
    // A fresh random suffix for each build, so a copied request gets a boundary of its own.
    std::string boundary = "0xKhTmLbOuNdArY-" + Uuid::createString();
    addRequestHeader("Content-Type", "multipart/form-data; charset=" + stringEncoding().ianaName() + "; boundary=" + boundary);
    // With boundary B, "--B\r\n" opens the body, this separator goes between entries, and
    // "\r\n--B--\r\n" closes it. Example, one value k=v and no parts: --B, CRLF,
    // Content-Disposition: form-data; name="k", CRLF, CRLF, v, CRLF, --B--, CRLF.
    std::string separator = "\r\n--" + boundary + "\r\n";
    appendPostString("--" + boundary + "\r\n");
    for (size_t i = 0; i < values.size(); ++i) {
        // Names go in one at a time: one the encoding cannot write leaves
        // its parameter empty rather than dropping the whole header line.
        appendPostString("Content-Disposition: form-data; name=\"");
        appendPostString(quotedParameter(values[i].key));
        appendPostString("\"\r\n\r\n");
        appendPostString(values[i].value.value_or(""));
        // No separator follows the last value unless parts follow, since the closing boundary
        // brings its own leading CRLF.
        if (i + 1 < values.size() || !parts.empty())
            appendPostString(separator);
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        const auto& part = parts[i];
        appendPostString("Content-Disposition: form-data; name=\"");
        appendPostString(quotedParameter(part.key));
        appendPostString("\"; filename=\"");
        // Data added with no file name carries an empty one.
        appendPostString(quotedParameter(part.fileName.value_or("")));
        appendPostString("\"\r\nContent-Type: ");
        appendPostString(part.contentType);
        appendPostString("\r\n\r\n");
        // The file is opened now and read only when the body goes out; a file that cannot be
        // opened stops the build.
        if (part.isFile) {
            appendPostFile(*part.data);
            if (error())
                return;
        } else if (m_body) {
            // Data bytes are shared into the body, not copied; empty data adds no piece.
            m_body->appendSharedBytes(part.data);
        } else {
            // Taken only when no body is being laid out, that is, when this method is called
            // outside buildPostBody.
            appendPostData(*part.data);
        }
        if (i + 1 < parts.size())
            appendPostString(separator);
    }
    appendPostString("\r\n--" + boundary + "--\r\n");
}

}
