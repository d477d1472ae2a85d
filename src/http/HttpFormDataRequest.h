#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "http/HttpFormDataBody.h"
#include "http/HttpRequest.h"

namespace montrelle {

enum HttpPostFormat {
    HttpPostFormatMultipart = 0,
    HttpPostFormatURLEncoded = 1,
};

// A POST of a form: named text values and named file or data parts, sent
// URL-encoded (text only) or as multipart/form-data. The body is laid out
// when the request starts; files are read only then, and are streamed from
// disk as the body goes out, never held whole.
class HttpFormDataRequest : public HttpRequest {
public:
    struct PostValue {
        std::string key;
        // None: the pair was added with no value.
        std::optional<std::string> value;
    };
    struct FilePart {
        std::string key;
        // None only for data added with no file name.
        std::optional<std::string> fileName;
        std::string contentType;
        // A file path when isFile, else the part's own bytes.
        bool isFile = false;
        std::shared_ptr<const std::string> data;
    };

    static std::shared_ptr<HttpFormDataRequest> requestWithURL(const std::optional<Url>& url);

    // Text values. A missing key adds nothing.
    void addPostValue(const std::optional<std::string>& value, const std::optional<std::string>& key);
    void setPostValue(const std::optional<std::string>& value, const std::optional<std::string>& key);

    // Files, read when the body is built. A path where no file is fails
    // the request at once (the part is recorded all the same).
    void addFile(const std::string& path, const std::string& key);
    void addFile(const std::string& path, const std::optional<std::string>& fileName, const std::optional<std::string>& contentType, const std::string& key);
    void setFile(const std::string& path, const std::string& key);
    void setFile(const std::string& path, const std::optional<std::string>& fileName, const std::optional<std::string>& contentType, const std::string& key);

    // Bytes sent as a file part; by default named "file".
    void addData(std::string data, const std::string& key);
    void addData(std::string data, const std::optional<std::string>& fileName, const std::optional<std::string>& contentType, const std::string& key);
    void setData(std::string data, const std::string& key);
    void setData(std::string data, const std::optional<std::string>& fileName, const std::optional<std::string>& contentType, const std::string& key);

    // None until the first value or part of its kind is added.
    std::optional<std::vector<PostValue>> postData();
    void setPostData(std::optional<std::vector<PostValue>> values);
    std::optional<std::vector<FilePart>> fileData();
    void setFileData(std::optional<std::vector<FilePart>> parts);
    int postFormat();
    void setPostFormat(int format);
    TextEncoding stringEncoding();
    void setStringEncoding(TextEncoding encoding);

    // The percent-escaped form of a value: only ASCII letters, digits, '-',
    // '.' and '_' stay as they are.
    std::string encodeURL(const std::string& string);

    void buildPostBody() override;
    void buildURLEncodedPostBody();
    void buildMultipartFormDataPostBody();
    void appendPostString(const std::string& string);

protected:
    explicit HttpFormDataRequest(const std::optional<Url>& url);
    friend class HttpRequest;

    std::shared_ptr<HttpBodySource> postBodySource() override;
    std::shared_ptr<HttpRequest> makeRequestOfSameClass(const std::optional<Url>& url) override;
    // A copy lays its body out again from the values and parts it takes
    // over, with a boundary of its own.
    void prepareCopiedBody(HttpRequest& source) override;

private:
    void addFilePart(FilePart part);
    void removeFileParts(const std::string& key);
    void appendPostFile(const std::string& path);
    // Hands a laid-out body to the engine as it expects it when the body
    // cannot go out straight from its pieces.
    void copyBodyToPostData();

    std::mutex m_formLock;
    std::optional<std::vector<PostValue>> m_postData;
    std::optional<std::vector<FilePart>> m_fileData;
    int m_postFormat = HttpPostFormatURLEncoded;
    TextEncoding m_stringEncoding = TextEncoding::utf8();
    // Laid out on the request's thread by buildPostBody.
    std::optional<HttpFormDataBody> m_body;
    bool m_sendsBodyFromPieces = false;
};

}
