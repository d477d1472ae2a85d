// Forms read back by independent parsers: Debian's httpbin, and a server
// that digests the whole body of a large upload.
#include <fstream>

#include <openssl/evp.h>

#include "support/NetworkThreadEnvironment.h"
#include "FormFixture.h"

namespace montrelle::test {
namespace {

// Skipped unless python3 and the httpbin package are installed at these paths; the folder is only
// made once the check passes.
class FormHttpbin : public FormTest {
protected:
    void SetUp() override
    {
        if (!TestServer::hasProgram("/usr/bin/python3") || !std::ifstream("/usr/lib/python3/dist-packages/httpbin/core.py"))
            GTEST_SKIP() << "python3-httpbin is not installed (scripts/install-deps installs it)";
        FormTest::SetUp();
        startServer("httpbin_server.py", "/usr/bin/python3");
    }
};

// httpbin's JSON answer lists values under "form" and file contents under "files", keyed by field
// name; the expected text is matched as a substring.
TEST_F(FormHttpbin, MultipartValuesAndFileAreParsedBack)
{
    auto notes = writeFile("notes.txt", "first line\nsecond line");
    auto request = form("/post");
    request->addPostValue("1", "a");
    request->addPostValue("x y", "b");
    request->addFile(notes, "upload");
    ASSERT_TRUE(runAsync(request));
    ASSERT_EQ(m_delegate.finished, 1);
    auto text = request->responseString().value_or("");
    EXPECT_NE(text.find("\"form\":{\"a\":\"1\",\"b\":\"x y\"}"), std::string::npos) << text;
    EXPECT_NE(text.find("\"files\":{\"upload\":\"first line\\nsecond line\"}"), std::string::npos) << text;
}

TEST_F(FormHttpbin, UrlEncodedValuesAreParsedBack)
{
    auto request = form("/post");
    request->addPostValue("x y", "b");
    request->addPostValue("a/b~*", "k");
    request->addPostValue("caf\xC3\xA9", "t");
    ASSERT_TRUE(runAsync(request));
    auto text = request->responseString().value_or("");
    EXPECT_NE(text.find("\"form\":{\"b\":\"x y\",\"k\":\"a/b~*\",\"t\":\"caf\\u00e9\"}"), std::string::npos) << text;
}

// A 307 must resend the method and the whole multipart body, file included, to /anything, while
// after a 302 neither the upload nor "method":"POST" shows up.
TEST_F(FormHttpbin, Redirect307SendsTheWholeFormAgainAnd302DropsIt)
{
    auto notes = writeFile("notes.txt", "kept across the redirect");
    for (int status : { 307, 302 }) {
        auto request = form("/redirect-to?url=%2Fanything&status_code=" + std::to_string(status));
        request->addPostValue("1", "a");
        request->addFile(notes, "upload");
        ASSERT_TRUE(runAsync(request));
        auto text = request->responseString().value_or("");
        bool kept = status == 307;
        EXPECT_EQ(text.find("\"upload\":\"kept across the redirect\"") != std::string::npos, kept) << status << text;
        EXPECT_EQ(text.find("\"method\":\"POST\"") != std::string::npos, kept) << status << text;
    }
}

// Finalizes the digest and writes each byte as two lowercase hex digits, high nibble first; 32
// bytes give 64 characters.
std::string sha256Hex(EVP_MD_CTX* context)
{
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        out += digits[digest[i] >> 4];
        out += digits[digest[i] & 15];
    }
    return out;
}

class FormUpload : public FormTest {
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        startServer("request_server.py");
    }
};

// The server answers with the SHA-256 of the body it received, so matching it against the digest
// of the expected body checks every byte; the file is 3 × 262144 + 12345 = 798777 bytes, and
// postLength and totalBytesSent must both equal the full body's size.
TEST_F(FormUpload, FileLargerThanManyReadsArrivesWhole)
{
    // Not a multiple of the read size, with bytes that differ by position.
    std::string contents;
    contents.reserve(3 * 262144 + 12345);
    for (size_t i = 0; contents.size() < 3 * 262144 + 12345; ++i)
        contents += static_cast<char>((i * 131 + i / 251) & 0xFF);
    auto path = writeFile("big.bin", contents);
    auto request = form("/upload");
    request->addPostValue("1", "a");
    request->addFile(path, "big");
    request->addData(std::string(1000, 'd'), "tail");
    ASSERT_TRUE(runAsync(request));
    ASSERT_EQ(m_delegate.finished, 1);

    auto b = boundaryOf(*request);
    std::string expected = "--" + b + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"big\"; filename=\"big.bin\"\r\nContent-Type: application/octet-stream\r\n\r\n" + contents + "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"tail\"; filename=\"file\"\r\nContent-Type: application/octet-stream\r\n\r\n" + std::string(1000, 'd') + "\r\n--" + b + "--\r\n";
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    EVP_DigestUpdate(context, expected.data(), expected.size());
    EXPECT_EQ(request->responseString().value_or(""), sha256Hex(context));
    EVP_MD_CTX_free(context);
    EXPECT_EQ(request->postLength(), expected.size());
    EXPECT_EQ(request->totalBytesSent(), expected.size());
}

}
}
