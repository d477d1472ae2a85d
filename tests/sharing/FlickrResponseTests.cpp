/*
 * Checks the Flickr response helpers with fixed inputs: the JSON parser for method answers, the
 * XML parser for upload answers, the matcher for the OAuth callback address, and the reading of an
 * upload's type from a file's bytes. Error cases are table-driven, each row naming the input, the
 * expected error code and a fragment the message must contain.
 */
#include <gtest/gtest.h>

#include "sharing/FlickrAPIRequest.h"
#include "sharing/UploadFileType.h"
#include "support/Files.h"
#include "support/TemporaryFolder.h"

namespace montrelle {
namespace {

TEST(FlickrResponseTests, MethodAnswersAreFlattenedWithTextNodesUnderText)
{
    // Objects holding "_content" are read under "_text", array elements by index, the number 3
    // comes back as "3", and a missing path gives "".
    auto response = parseFlickrJSONResponse(
        R"({"auth":{"token":{"_content":"72157-abc"},"perms":{"_content":"write"},"user":{"nsid":"12037949@N01"}},)"
        R"("frob":{"_content":"746563215463214621"},"list":[{"_content":"a"}],"count":3,"stat":"ok"})");
    ASSERT_FALSE(response.isError()) << response.error().message;
    EXPECT_EQ(response->text("auth.token._text"), "72157-abc");
    EXPECT_EQ(response->text("auth.user.nsid"), "12037949@N01");
    EXPECT_EQ(response->text("frob._text"), "746563215463214621");
    EXPECT_EQ(response->text("list.0._text"), "a");
    EXPECT_EQ(response->text("count"), "3");
    EXPECT_EQ(response->text("missing"), "");
}

TEST(FlickrResponseTests, RefusedOrUnreadableAnswersAreErrors)
{
    // Rows: stat fail with code and message reports the site's message with its code; an answer
    // without stat ok reads as refused; a body wrapped in a call, an empty body and a bare array
    // cannot be read.
    struct Case {
        const char* body;
        int code;
        const char* inMessage;
    } cases[] = {
        { R"({"stat":"fail","code":98,"message":"Invalid auth token"})", FlickrAPIFailureError, "Invalid auth token (code 98)" },
        { R"({"code":1})", FlickrAPIFailureError, "refused" },
        { "jsonFlickrApi({\"stat\":\"ok\"})", FlickrFaultyResponseError, "could not be read" },
        { "", FlickrFaultyResponseError, "could not be read" },
        { "[1,2]", FlickrFaultyResponseError, "could not be read" },
    };
    for (const auto& c : cases) {
        auto response = parseFlickrJSONResponse(c.body);
        ASSERT_TRUE(response.isError()) << c.body;
        // Each of these errors carries the Flickr error domain.
        EXPECT_EQ(response.error().domain, kFlickrErrorDomain);
        EXPECT_EQ(response.error().code, c.code) << c.body;
        EXPECT_NE(response.error().message.find(c.inMessage), std::string::npos) << response.error().message;
    }
}

TEST(FlickrResponseTests, UploadAnswersGiveThePhotoIdOrTheSitesReason)
{
    auto ok = parseFlickrUploadResponse("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n<photoid>1234&amp;5</photoid>\n</rsp>\n");
    ASSERT_FALSE(ok.isError()) << ok.error().message;
    // Entities are decoded, so "1234&amp;5" reads as "1234&5".
    EXPECT_EQ(ok->text("photoid._text"), "1234&5");

    // Rows: a failed answer gives its err message and code; an ok answer with no photo, or an
    // empty one, names no photo; cut-off XML, another root element, or a root whose name only
    // begins with rsp cannot be read.
    struct Case {
        const char* body;
        int code;
        const char* inMessage;
    } cases[] = {
        { "<rsp stat=\"fail\">\n\t<err code=\"5\" msg=\"Filetype was not recognised\" />\n</rsp>", FlickrAPIFailureError,
            "Filetype was not recognised (code 5)" },
        // "stat" must be exactly the attribute, not a part of another name.
        { "<rsp xstat=\"ok\"><photoid>1</photoid></rsp>", FlickrAPIFailureError, "refused the upload" },
        { "<rsp stat='ok'></rsp>", FlickrFaultyResponseError, "names no photo" },
        { "<rsp stat=\"ok\"><photoid></photoid></rsp>", FlickrFaultyResponseError, "names no photo" },
        { "<rsp stat=\"ok\"><photoid>12", FlickrFaultyResponseError, "could not be read" },
        { "<html>Bad gateway</html>", FlickrFaultyResponseError, "could not be read" },
        { "<rspx stat=\"ok\"><photoid>1</photoid></rspx>", FlickrFaultyResponseError, "could not be read" },
    };
    for (const auto& c : cases) {
        auto response = parseFlickrUploadResponse(c.body);
        ASSERT_TRUE(response.isError()) << c.body;
        EXPECT_EQ(response.error().code, c.code) << c.body;
        EXPECT_NE(response.error().message.find(c.inMessage), std::string::npos) << response.error().message;
    }
}

TEST(FlickrResponseTests, OnlyTheCallbackAddressWithTokenAndVerifierIsTaken)
{
    // An address is taken only when it is the callback itself, with no path or a single "/", and
    // carries a non-empty token and a verifier; "+" decodes to a space but "%2B" to "+".
    struct Case {
        const char* received;
        bool taken;
        const char* token;
        const char* verifier;
    } cases[] = {
        { "montrelle://callback?oauth_token=72157-x&oauth_verifier=5d1b96a2", true, "72157-x", "5d1b96a2" },
        // Escapes are decoded; the order does not matter; a fragment is not a value.
        { "montrelle://callback?oauth_verifier=a%20b&oauth_token=t%2B1#top", true, "t+1", "a b" },
        // The same address written with an empty path, as curl and some
        // browsers hand it on.
        { "montrelle://callback/?oauth_token=t&oauth_verifier=v+1", true, "t", "v 1" },
        { "montrelle://callback//?oauth_token=t&oauth_verifier=v", false, "", "" },
        { "montrelle://callback?oauth_token=t", false, "", "" },
        { "montrelle://callback?oauth_verifier=v", false, "", "" },
        { "montrelle://callback?oauth_token=&oauth_verifier=v", false, "", "" },
        { "montrelle://callbackx?oauth_token=t&oauth_verifier=v", false, "", "" },
        { "montrelle://other?oauth_token=t&oauth_verifier=v", false, "", "" },
        { "montrelle://callback", false, "", "" },
        { "https://callback?oauth_token=t&oauth_verifier=v", false, "", "" },
    };
    for (const auto& c : cases) {
        // Both outputs start as "unchanged", so a rejected address must leave them untouched.
        std::string token = "unchanged";
        std::string verifier = "unchanged";
        EXPECT_EQ(ExtractOAuthCallback(c.received, "montrelle://callback", &token, &verifier), c.taken) << c.received;
        if (c.taken) {
            EXPECT_EQ(token, c.token);
            EXPECT_EQ(verifier, c.verifier);
        } else {
            EXPECT_EQ(token, "unchanged");
        }
    }
}

// The extension and MIME type follow the bytes, not the name: Untitled.png is read as tiff and
// b.tiff as png, a name with no extension still gets one, and an empty file falls back to
// application/octet-stream.
TEST(FlickrResponseTests, UploadTypeFollowsTheFileContentNotItsName)
{
    test::TemporaryFolder folder;
    struct Case {
        const char* name;
        std::string bytes;
        const char* extension;
        const char* type;
    } cases[] = {
        // The export's scratch file: a TIFF, whatever it is called.
        { "Untitled.png", std::string("II*\0\x08\0\0\0", 8), "tiff", "image/tiff" },
        { "a.tiff", std::string("MM\0*\0\0\0\x08", 8), "tiff", "image/tiff" },
        { "b.tiff", "\x89PNG\r\n\x1a\n....", "png", "image/png" },
        { "c", "\xff\xd8\xff\xe0..JFIF", "jpg", "image/jpeg" },
        { "d.bin", "GIF89a....", "gif", "image/gif" },
        { "e.bmp", "BM......", "bmp", "application/octet-stream" },
        { "f.jpg", "", "jpg", "application/octet-stream" },
    };
    for (const auto& c : cases) {
        // The rows built with an explicit length of 8 keep their embedded NUL bytes when written.
        ASSERT_TRUE(test::writeText(folder.file(c.name), c.bytes));
        auto type = UploadFileType::ofFileAtPath(folder.file(c.name));
        EXPECT_EQ(type.extension, c.extension) << c.name;
        EXPECT_EQ(type.MIMEType, c.type) << c.name;
    }
}

}
}
