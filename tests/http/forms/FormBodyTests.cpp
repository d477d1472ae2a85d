// Form bodies as a raw-capture server on loopback receives them, byte for
// byte: what goes on the wire is what peers rely on.
#include <sys/stat.h>

#include <gmock/gmock.h>

#include "FormFixture.h"
#include "http/HttpDataDecompressor.h"

namespace montrelle::test {
namespace {

// Posts forms to a scripted server that logs each request's raw bytes as a hex "RAW" line and
// echoes the body back, so tests can compare the exact head and body that were sent.
class FormBody : public FormTest {
protected:
    // The base SetUp runs first; it creates the folder that writeFile uses.
    void SetUp() override
    {
        FormTest::SetUp();
        startServer("scripted_http_server.py");
    }

    // Posts the form to the echoing path; answers the head and the body the
    // server received, or fails the test when the post did not succeed.
    struct Sent {
        std::string head;
        std::string body;
    };
    // m_posts counts the RAW lines that earlier posts in the same test already used, so
    // lines[seen] belongs to this post; the wait pumps the main thread until that line appears or
    // five seconds pass, and an empty Sent comes back if it never does.
    Sent post(const std::shared_ptr<HttpFormDataRequest>& request)
    {
        EXPECT_TRUE(runAsync(request));
        EXPECT_FALSE(request->error()) << request->error()->message;
        // The server logs each request before it answers it.
        size_t seen = m_posts++;
        MainThread::pumpUntil([&] { return m_server.linesStartingWith("RAW ").size() > seen; }, std::chrono::seconds(5));
        auto lines = m_server.linesStartingWith("RAW ");
        if (lines.size() <= seen)
            return {};
        auto raw = std::optional<std::string>(lines[seen]);
        // The RAW line holds one more field after its tag; the hex that follows the next space
        // decodes to the request bytes.
        auto bytes = fromHex(raw->substr(raw->find(' ', 4) + 1));
        auto end = bytes.find("\r\n\r\n");
        // The head keeps its last CRLF (end + 2) so every header line ends in \r\n, which header()
        // needs to find a value's end; the body starts after the blank line (end + 4).
        Sent sent { bytes.substr(0, end + 2), bytes.substr(end + 4) };
        EXPECT_EQ(request->responseData().value_or(""), sent.body);
        return sent;
    }

    // Matches only after a CRLF, so the request line never counts as a header, and the lookup is
    // case-sensitive; the 4 skips the CRLF before the name and the ": " after it. For
    // "\r\nContent-Length: 11\r\n", at moves 2 + 14 + 2 characters and "11" is returned.
    static std::string header(const std::string& head, const std::string& name)
    {
        auto at = head.find("\r\n" + name + ": ");
        if (at == std::string::npos)
            return "(none)";
        at += name.size() + 4;
        return head.substr(at, head.find("\r\n", at) - at);
    }

    // RAW lines already consumed in this test, one per post.
    size_t m_posts = 0;
};

// Only letters, digits, '-', '.' and '_' pass unchanged; '~', '*', '+', space, CR, LF and UTF-8
// bytes are all percent-encoded, a missing value is sent like an empty one, and Content-Length
// matches the body.
TEST_F(FormBody, UrlEncodedBodiesEscapeAllButLettersDigitsAndThreeMarks)
{
    struct Case {
        std::vector<std::pair<std::string, std::optional<std::string>>> pairs;
        const char* body;
    };
    const Case cases[] = {
        { { { "a", "1" }, { "b", "x y" } }, "a=1&b=x%20y" },
        { { { "k", "a/b" } }, "k=a%2Fb" },
        { { { "k", "-._~*" } }, "k=-._%7E%2A" },
        { { { "k", "a+b&c=d%\"'<>" } }, "k=a%2Bb%26c%3Dd%25%22%27%3C%3E" },
        { { { "caf\xC3\xA9", "\xE2\x82\xAC" } }, "caf%C3%A9=%E2%82%AC" },
        { { { "line", "1\r\n2" } }, "line=1%0D%0A2" },
        { { { "empty", "" }, { "none", std::nullopt } }, "empty=&none=" },
    };
    for (const auto& c : cases) {
        auto request = form("/echo");
        for (const auto& [key, value] : c.pairs)
            request->addPostValue(value, key);
        auto sent = post(request);
        EXPECT_EQ(sent.body, c.body);
        EXPECT_EQ(header(sent.head, "Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
        EXPECT_EQ(header(sent.head, "Content-Length"), std::to_string(std::string(c.body).size()));
        // rfind at position 0 checks that the head starts with the POST request line.
        EXPECT_EQ(sent.head.rfind("POST /echo HTTP/1.1\r\n", 0), 0u) << sent.head;
    }
}

// With Latin-1, the first value's last character maps to the single byte %E9, while the second
// value has no Latin-1 form and is sent as empty; in multipart its part is kept with an empty
// body.
TEST_F(FormBody, TextAnEncodingCannotWriteIsLeftOut)
{
    auto urlEncoded = form("/echo");
    urlEncoded->setStringEncoding(TextEncoding::isoLatin1());
    urlEncoded->addPostValue("caf\xC3\xA9", "a");
    urlEncoded->addPostValue("\xE2\x82\xAC", "b");
    auto sent = post(urlEncoded);
    EXPECT_EQ(sent.body, "a=caf%E9&b=");
    EXPECT_EQ(header(sent.head, "Content-Type"), "application/x-www-form-urlencoded; charset=iso-8859-1");

    auto multipart = form("/echo");
    multipart->setStringEncoding(TextEncoding::isoLatin1());
    multipart->setPostFormat(HttpPostFormatMultipart);
    multipart->addPostValue("\xE2\x82\xAC", "b");
    sent = post(multipart);
    auto b = boundaryOf(*multipart);
    EXPECT_EQ(sent.body, "--" + b + "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n\r\n--" + b + "--\r\n");
}

// Values go first in the order they were added, then files and data parts in their own order,
// whatever order the calls came in; a boundary line separates parts and a closing --boundary--
// follows the last. The file holds CRLF, a "--" run and a NUL, so binary content is shown to pass
// through unchanged.
TEST_F(FormBody, MultipartLayoutPutsValuesFirstAndSeparatesOnlyBetweenParts)
{
    // The length 20 keeps the embedded NUL and the two bytes after it.
    auto photo = writeFile("photo.jpg", std::string("\xFF\xD8 jpeg \r\n--bytes\0\xFF\xD9", 20));
    auto request = form("/echo");
    request->addFile(photo, "file");
    request->addPostValue("1", "a");
    // addData takes the data, then the key; the file name defaults to "file" and the type to
    // application/octet-stream.
    request->addData("raw", "blob");
    request->addPostValue("x y", "b");
    auto sent = post(request);

    auto b = boundaryOf(*request);
    // The boundary differs from form to form, so tests read it back from the Content-Type instead
    // of predicting it.
    EXPECT_THAT(b, testing::MatchesRegex("0xKhTmLbOuNdArY-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"));
    EXPECT_EQ(header(sent.head, "Content-Type"), "multipart/form-data; charset=utf-8; boundary=" + b);
    std::string expected = "--" + b + "\r\n"
                                      "Content-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--"
        + b + "\r\n"
              "Content-Disposition: form-data; name=\"b\"\r\n\r\nx y\r\n--"
        + b + "\r\n"
              "Content-Disposition: form-data; name=\"file\"; filename=\"photo.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n"
        + std::string("\xFF\xD8 jpeg \r\n--bytes\0\xFF\xD9", 20) + "\r\n--" + b + "\r\n"
                                                                                  "Content-Disposition: form-data; name=\"blob\"; filename=\"file\"\r\nContent-Type: application/octet-stream\r\n\r\nraw"
                                                                                  "\r\n--"
        + b + "--\r\n";
    EXPECT_EQ(sent.body, expected);
    EXPECT_EQ(header(sent.head, "Content-Length"), std::to_string(expected.size()));
    EXPECT_EQ(request->postFormat(), HttpPostFormatMultipart);
}

// Neither a text-only multipart nor a one-file upload has an extra separator: the last part is
// followed directly by the closing boundary.
TEST_F(FormBody, MultipartOfTextAloneAndOfOneFileEndWithoutATrailingSeparator)
{
    auto text = form("/echo");
    text->setPostFormat(HttpPostFormatMultipart);
    text->addPostValue("1", "a");
    text->addPostValue("2", "b");
    auto sent = post(text);
    auto b = boundaryOf(*text);
    EXPECT_EQ(sent.body, "--" + b + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n2\r\n--" + b + "--\r\n");

    // The upload of a rendered page: one file part and nothing else.
    auto page = writeFile("page.png", "PNG!");
    auto upload = form("/echo");
    upload->addFile(page, "file");
    sent = post(upload);
    b = boundaryOf(*upload);
    EXPECT_EQ(sent.body, "--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"page.png\"\r\n"
                                    "Content-Type: image/png\r\n\r\nPNG!\r\n--"
            + b + "--\r\n");
}

// A copy keeps the format and encoding and must rebuild its body from its own state, because the
// source is released before the copy runs; in the compressed pass only a non-empty body matching
// Content-Length is checked.
TEST_F(FormBody, CopyOfAFinishedFormSendsTheWholeFormAgain)
{
    auto photo = writeFile("photo.jpg", "jpeg bytes");
    for (bool compressed : { false, true }) {
        auto request = form("/echo");
        request->setShouldCompressRequestBody(compressed);
        request->setStringEncoding(TextEncoding::isoLatin1());
        request->addPostValue("caf\xC3\xA9", "a");
        request->addFile(photo, "file");
        auto first = post(request);
        auto copied = std::dynamic_pointer_cast<HttpFormDataRequest>(request->copy());
        ASSERT_NE(copied, nullptr);
        EXPECT_EQ(copied->postFormat(), HttpPostFormatMultipart);
        EXPECT_EQ(copied->stringEncoding(), TextEncoding::isoLatin1());
        // The source is gone before its copy runs, and its body file with it.
        request.reset();
        auto again = post(copied);
        ASSERT_FALSE(again.body.empty()) << compressed;
        EXPECT_EQ(header(again.head, "Content-Length"), std::to_string(again.body.size()));
        if (compressed)
            continue;
        auto b = boundaryOf(*copied);
        // caf\xE9 is the Latin-1 byte the copy's encoding wrote for the UTF-8 input.
        EXPECT_EQ(again.body, "--" + b + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\ncaf\xE9\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"photo.jpg\"\r\nContent-Type: image/jpeg\r\n\r\njpeg bytes\r\n--" + b + "--\r\n");
        EXPECT_NE(again.body, first.body) << "a boundary of its own";
    }
}

// Quotes, CR and LF in names and file names become %22, %0D and %0A, so no name can end the
// Content-Disposition line and start a header of its own; addFile takes path, file name, content
// type and key.
TEST_F(FormBody, QuotesAndLineBreaksInNamesAreEscapedAsBrowsersDo)
{
    auto file = writeFile("plain.txt", "text");
    auto request = form("/echo");
    request->setPostFormat(HttpPostFormatMultipart);
    request->addPostValue("v", "a\"b\r\nX-Injected: 1");
    request->addFile(file, "we\"ird\n.txt", "text/plain", "f\r\n");
    auto sent = post(request);
    auto b = boundaryOf(*request);
    EXPECT_EQ(sent.body, "--" + b + "\r\nContent-Disposition: form-data; name=\"a%22b%0D%0AX-Injected: 1\"\r\n\r\nv\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"f%0D%0A\"; filename=\"we%22ird%0A.txt\"\r\nContent-Type: text/plain\r\n\r\ntext"
                                                                                                                                 "\r\n--"
            + b + "--\r\n");
}

// A content type holding CR or LF is refused when the part is added: no part is recorded, and the
// run fails with code 6 and a message naming the part's key.
TEST_F(FormBody, ContentTypeWithALineBreakIsRefusedAndNothingIsSent)
{
    for (const char* type : { "text/plain\r\nX-Injected: 1", "text/plain\nX: 1", "text/plain\r" }) {
        // Clears the delegate's counts so each type is judged alone.
        m_delegate = {};
        auto request = form("/echo");
        request->addData("bytes", "x.bin", std::string(type), "f");
        EXPECT_FALSE(request->fileData().has_value()) << type;
        ASSERT_TRUE(runAsync(request));
        ASSERT_EQ(m_delegate.failed, 1) << type;
        EXPECT_EQ(m_delegate.lastError->code, 6);
        EXPECT_EQ(m_delegate.lastError->message, "The content type of the part 'f' holds a line break");
    }
    // Parts handed over whole are checked when the body is built.
    m_delegate = {};
    auto request = form("/echo");
    // setFileData skips addData's check, so this bad type is only caught when the body is built.
    request->setFileData(std::vector<HttpFormDataRequest::FilePart> { { "f", "x", "a/b\r\nX: 1", false, std::make_shared<const std::string>("b") } });
    ASSERT_TRUE(runAsync(request));
    EXPECT_EQ(m_delegate.failed, 1);
    EXPECT_EQ(request->error()->code, 6);
    // No REQ line: nothing reached the server.
    EXPECT_TRUE(m_server.linesStartingWith("REQ ").empty());
}

// A file that existed when it was added but is gone, or has become a folder, when the body is
// built fails with code 8 in HttpRequestErrorDomain, carrying an underlying error, and nothing is
// sent.
TEST_F(FormBody, FileThatCannotBeReadWhenTheBodyIsBuiltFailsWithCode8)
{
    auto gone = writeFile("gone.jpg", "soon gone");
    auto folder = writeFile("folder.jpg", "soon a folder");
    auto request = form("/echo");
    request->addPostValue("1", "a");
    request->addFile(gone, "file");
    ASSERT_FALSE(request->error());
    // Removed after addFile accepted it, so the check at add time passed.
    std::filesystem::remove(gone);
    ASSERT_TRUE(runAsync(request));
    ASSERT_EQ(m_delegate.failed, 1);
    EXPECT_EQ(m_delegate.lastError->domain, "HttpRequestErrorDomain");
    EXPECT_EQ(m_delegate.lastError->code, 8);
    EXPECT_EQ(m_delegate.lastError->message, "Failed to read file at path '" + gone + "'");
    EXPECT_NE(m_delegate.lastError->underlying, nullptr);

    m_delegate = {};
    auto replaced = form("/echo");
    replaced->addFile(folder, "file");
    std::filesystem::remove(folder);
    // Same path, now a folder: a path that exists can still not be read as a file.
    std::filesystem::create_directory(folder);
    ASSERT_TRUE(runAsync(replaced));
    ASSERT_EQ(m_delegate.failed, 1);
    EXPECT_EQ(m_delegate.lastError->code, 8);
    EXPECT_TRUE(m_server.linesStartingWith("REQ ").empty()) << "a failed form must send nothing";
}

// A missing path or a folder fails with code 6 as soon as addFile is called, yet the part is
// stored with the octet-stream type; running the request afterwards adds no second failure and
// sends nothing.
TEST_F(FormBody, MissingFileFailsAtOnceWithCode6AndIsStillRecorded)
{
    for (const auto& path : { m_dir + "/missing.jpg", m_dir }) {
        m_delegate = {};
        auto request = form("/echo");
        request->addFile(path, "file");
        // Reported before the request ever starts.
        MainThread::pumpUntil([&] { return m_delegate.failed > 0; }, std::chrono::seconds(5));
        ASSERT_EQ(m_delegate.failed, 1) << path;
        EXPECT_EQ(m_delegate.lastError->code, 6);
        EXPECT_EQ(m_delegate.lastError->message, "No file exists at " + path);
        auto parts = request->fileData();
        ASSERT_TRUE(parts && parts->size() == 1);
        EXPECT_EQ(parts->front().contentType, "application/octet-stream");
        ASSERT_TRUE(runAsync(request));
        EXPECT_EQ(m_delegate.failed, 1) << "one failure report only";
    }
    EXPECT_TRUE(m_server.linesStartingWith("REQ ").empty());
}

// With compression on, the body is sent gzip-encoded: 5000 repeated bytes shrink under 1000,
// Content-Length counts the compressed bytes, and inflating them gives back the exact multipart
// body.
TEST_F(FormBody, CompressedFormBodyGoesThroughTheEnginesBodyFile)
{
    auto file = writeFile("notes.txt", std::string(5000, 'n'));
    auto request = form("/echo");
    request->setShouldCompressRequestBody(true);
    request->addPostValue("1", "a");
    request->addFile(file, "notes");
    auto sent = post(request);
    EXPECT_EQ(header(sent.head, "Content-Encoding"), "gzip");
    EXPECT_EQ(std::to_string(sent.body.size()), header(sent.head, "Content-Length"));
    EXPECT_LT(sent.body.size(), 1000u);
    auto inflated = HttpDataDecompressor::uncompressData(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(sent.body.data()), sent.body.size()));
    ASSERT_FALSE(inflated.isError());
    auto b = boundaryOf(*request);
    EXPECT_EQ(std::string(inflated->begin(), inflated->end()),
        "--" + b + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"notes\"; filename=\"notes.txt\"\r\nContent-Type: text/plain\r\n\r\n" + std::string(5000, 'n') + "\r\n--" + b + "--\r\n");
}

}
}
