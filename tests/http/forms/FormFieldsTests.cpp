// What a form keeps of the values and parts it is given, and what building
// its body twice or not at all does.
#include "FormFixture.h"

namespace montrelle::test {
namespace {

using Form = FormTest;

// A missing value shows as "(none)" so that it differs from an empty one.
std::vector<std::string> keysAndValues(const std::vector<HttpFormDataRequest::PostValue>& values)
{
    std::vector<std::string> out;
    for (const auto& value : values)
        out.push_back(value.key + "=" + value.value.value_or("(none)"));
    return out;
}

// A new form starts URL-encoded, as POST, with no values; setPostValue removes every pair with its
// key and appends one at the end, which is why "other" now comes first.
TEST_F(Form, SetReplacesEveryPairOfItsKeyAndGoesLast)
{
    auto request = HttpFormDataRequest::requestWithURL(Url::parse("http://127.0.0.1:1/").value());
    EXPECT_FALSE(request->postData().has_value());
    EXPECT_EQ(request->postFormat(), HttpPostFormatURLEncoded);
    EXPECT_EQ(request->requestMethod(), "POST");
    request->addPostValue("1", "k");
    request->addPostValue("x", "other");
    request->addPostValue("2", "k");
    // A pair with no key is not stored at all.
    request->addPostValue("ignored", std::nullopt);
    request->setPostValue("3", "k");
    EXPECT_EQ(keysAndValues(*request->postData()), (std::vector<std::string> { "other=x", "k=3" }));
    // A missing value, unlike a missing key, is kept.
    request->addPostValue(std::nullopt, "bare");
    EXPECT_EQ(keysAndValues(*request->postData()).back(), "bare=(none)");
}

TEST_F(Form, PartsGetTheirDefaultsAndSetReplacesFilesAndDataAlike)
{
    auto photo = writeFile("holiday.JPG", "jpeg");
    auto request = HttpFormDataRequest::requestWithURL(Url::parse("http://127.0.0.1:1/").value());
    request->addFile(photo, "pic");
    request->addData("bytes", "pic");
    request->addData("more", "blob");
    request->addFile(photo, "named.bin", "image/x-test", "other");
    auto parts = *request->fileData();
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_TRUE(parts[0].isFile);
    EXPECT_EQ(*parts[0].data, photo);
    EXPECT_EQ(parts[0].fileName, "holiday.JPG");
    EXPECT_EQ(parts[0].contentType, "image/jpeg");
    EXPECT_FALSE(parts[1].isFile);
    EXPECT_EQ(parts[1].fileName, "file");
    EXPECT_EQ(parts[1].contentType, "application/octet-stream");
    EXPECT_EQ(parts[3].fileName, "named.bin");
    EXPECT_EQ(parts[3].contentType, "image/x-test");

    request->setData("new", "pic");
    parts = *request->fileData();
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].key, "blob");
    EXPECT_EQ(parts[2].key, "pic");
    EXPECT_EQ(*parts[2].data, "new");
    request->setFile(photo, "blob");
    parts = *request->fileData();
    EXPECT_EQ(parts.back().key, "blob");
    EXPECT_TRUE(parts.back().isFile);
    EXPECT_EQ(std::count_if(parts.begin(), parts.end(), [](const auto& p) { return p.key == "blob"; }), 1);
    EXPECT_FALSE(request->error());
}

// buildPostBody acts once: values added after the first build change neither the Content-Type with
// its boundary, nor the length, nor the body.
TEST_F(Form, BodyIsBuiltOnceAndKeepsItsFirstBoundary)
{
    auto request = HttpFormDataRequest::requestWithURL(Url::parse("http://127.0.0.1:1/").value());
    request->setPostFormat(HttpPostFormatMultipart);
    request->addPostValue("1", "a");
    request->buildPostBody();
    auto type = request->requestHeaders()["Content-Type"];
    auto length = request->postLength();
    EXPECT_GT(length, 0u);
    request->addPostValue("2", "b");
    request->buildPostBody();
    EXPECT_EQ(request->requestHeaders()["Content-Type"], type);
    EXPECT_EQ(request->postLength(), length);
    EXPECT_EQ(request->postBody().find("name=\"b\""), std::string::npos);
}

// With nothing ever added, no Content-Type is set; once values have been added and then emptied by
// setPostData, the form still declares URL-encoding, with a zero-length body.
TEST_F(Form, RequestWithoutValuesOrPartsGetsNoFormContentType)
{
    auto request = HttpFormDataRequest::requestWithURL(Url::parse("http://127.0.0.1:1/").value());
    request->buildPostBody();
    EXPECT_FALSE(request->requestHeaders().contains("Content-Type"));
    EXPECT_EQ(request->postLength(), 0u);

    // Created but emptied: a form still, with an empty body.
    auto emptied = HttpFormDataRequest::requestWithURL(Url::parse("http://127.0.0.1:1/").value());
    emptied->addPostValue("1", "a");
    emptied->setPostData(std::vector<HttpFormDataRequest::PostValue> {});
    emptied->buildPostBody();
    EXPECT_EQ(emptied->requestHeaders()["Content-Type"], "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(emptied->postLength(), 0u);
}

}
}
