/*
 * Checks the text services against fixed tables. TextEncoding finds charsets by name or alias and
 * converts bytes to UTF-8 and back. HttpDate reads the date forms HTTP allows as seconds since
 * 1970 and writes the RFC 1123 form. MimeType gives a type from a file extension, or from a path
 * that must exist. Each table case is checked on its own, and the text is printed when one fails.
 */
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/net/HttpDate.h"
#include "platform/net/MimeType.h"
#include "platform/core/TextEncoding.h"
#include "support/TemporaryFolder.h"

using namespace montrelle;

TEST(TextEncoding, FindsCharsetsByTheirIANANamesAndAliases)
{
    const std::pair<const char*, const char*> cases[] = {
        { "utf-8", "utf-8" },
        { "UTF8", "utf-8" },
        { " \"UTF-8\" ", "utf-8" },
        { "ISO-8859-1", "iso-8859-1" },
        { "latin1", "iso-8859-1" },
        { "Windows-1252", "windows-1252" },
        { "cp1252", "windows-1252" },
        { "Shift_JIS", "shift_jis" },
        { "sjis", "shift_jis" },
        { "EUC-JP", "euc-jp" },
        { "us-ascii", "us-ascii" },
        { "ISO-8859-7", "iso-8859-7" }, // known to iconv, not to our table
        { "no-such-set", nullptr },
        { "utf-8//TRANSLIT", nullptr },
        { "utf-8; q=1", nullptr },
        { "", nullptr },
        { "\"\"", nullptr },
    };
    // Names are found without regard to case, and surrounding spaces and quotes are stripped.
    // Aliases give the canonical IANA name. A name with an iconv suffix, a parameter, or nothing
    // inside the quotes finds no encoding.
    for (auto [name, expected] : cases) {
        auto encoding = TextEncoding::fromIANAName(name);
        if (!expected) {
            EXPECT_FALSE(encoding) << name;
            continue;
        }
        ASSERT_TRUE(encoding) << name;
        EXPECT_EQ(encoding->ianaName(), expected);
    }
    // An encoding found by name must compare equal to the matching built-in one, not just share
    // its name.
    EXPECT_EQ(*TextEncoding::fromIANAName("LATIN1"), TextEncoding::isoLatin1());
    EXPECT_EQ(*TextEncoding::fromIANAName("utf8"), TextEncoding::utf8());
}

TEST(TextEncoding, DecodesToUTF8AndBack)
{
    struct Case {
        const char* charset;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        { "iso-8859-1", "caf\xe9", "caf\xc3\xa9" },
        { "windows-1252", "\x80 \x93q\x94", "\xe2\x82\xac \xe2\x80\x9cq\xe2\x80\x9d" },
        { "shift_jis", "\x82\xa0\x93\xfa\x96\x7b", "\xe3\x81\x82\xe6\x97\xa5\xe6\x9c\xac" },
        { "euc-jp", "\xa4\xa2", "\xe3\x81\x82" },
        { "iso-2022-jp", "\x1b$B$\"\x1b(B", "\xe3\x81\x82" },
        { "utf-16le", std::string("h\0i\0", 4), "hi" },
        { "koi8-r", "\xf0\xd2\xc9", "\xd0\x9f\xd1\x80\xd0\xb8" },
        { "utf-8", "", "" },
    };
    // Each case is a round trip: encode must give back exactly the original bytes, so every byte
    // string must already be in the form the encoder writes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        auto encoding = TextEncoding::fromIANAName(c.charset);
        ASSERT_TRUE(encoding);
        auto decoded = encoding->decode(c.bytes);
        ASSERT_FALSE(decoded.isError()) << decoded.error().message;
        EXPECT_EQ(*decoded, c.text);
        auto encoded = encoding->encode(c.text);
        ASSERT_FALSE(encoded.isError()) << encoded.error().message;
        EXPECT_EQ(*encoded, c.bytes);
    }
}

TEST(TextEncoding, InvalidOrUnrepresentableTextIsAnError)
{
    const std::pair<const char*, std::string> badBytes[] = {
        { "utf-8", "ok \xff" },
        { "utf-8", "cut \xe3\x81" },
        { "shift_jis", "\x82" },
        { "us-ascii", "\xe9" },
    };
    // These names are known to resolve, so the result is used without a check. Bytes that are
    // invalid or cut short must make decode fail rather than be replaced.
    for (const auto& [charset, bytes] : badBytes)
        EXPECT_TRUE(TextEncoding::fromIANAName(charset)->decode(bytes).isError()) << charset;
    // Encoding fails when the charset has no bytes for a character; nothing is substituted.
    EXPECT_TRUE(TextEncoding::isoLatin1().encode("\xe2\x82\xac").isError());
    EXPECT_TRUE(TextEncoding::fromIANAName("us-ascii")->encode("caf\xc3\xa9").isError());
}

TEST(HttpDate, ParsesTheThreeFormsAndTheirVariants)
{
    // The cases use RFC 1123, RFC 850 and asctime forms, with or without the weekday. Seconds may
    // be missing only in the RFC 1123 form, and names are matched in any case.
    const double nov6 = 784111777; // Sun, 06 Nov 1994 08:49:37 GMT
    const std::pair<const char*, double> cases[] = {
        { "Sun, 06 Nov 1994 08:49:37 GMT", nov6 },
        { "Sunday, 06-Nov-94 08:49:37 GMT", nov6 },
        { "Sun Nov  6 08:49:37 1994", nov6 },
        { "Sun Nov 6 08:49:37 1994", nov6 },
        { "06 Nov 1994 08:49:37 GMT", nov6 },
        { "06 Nov 1994 08:49 GMT", nov6 - 37 },
        { "Sun, 06 Nov 1994 08:49 GMT", nov6 - 37 },
        { "sun, 06 nov 1994 08:49:37 gmt", nov6 },
        { "Sun, 06 Nov 1994 08:49:37 UTC", nov6 },
        { "Sun, 06 Nov 1994 09:49:37 +0100", nov6 },
        { "Sun, 06 Nov 1994 00:49:37 PST", nov6 },
        { "Sun, 06 Nov 1994 03:49:37 -0500", nov6 },
        { "Thu, 01 Jan 1970 00:00:00 GMT", 0 },
        { "Tuesday, 29-Feb-00 12:00:00 GMT", 951825600 },
        { "Fri, 31 Dec 1999 23:59:59 GMT", 946684799 },
        { "Wed, 31 Dec 1969 23:59:59 GMT", -1 },
        { "Tue, 19 Jan 2038 03:14:08 GMT", 2147483648.0 },
    };
    // Named zones and numeric offsets are moved back to GMT: 09:49:37 +0100 and 00:49:37 PST give
    // the same moment as 08:49:37 GMT. Moments before 1970 come out negative, and 2147483648.0 is
    // one past the largest signed 32-bit value.
    for (auto [text, expected] : cases) {
        auto parsed = HttpDate::parse(text);
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(*parsed, expected) << text;
    }
}

TEST(HttpDate, RefusesWhatIsNoDate)
{
    // Each text is refused for one reason: no zone, trailing words, a day the month lacks, a 29
    // February in 1900, hour 24, minute 60, day 00, an unknown month or zone, an RFC 850 date
    // without seconds, asctime without a year, a five-digit year, or a two-digit offset.
    for (const char* text : { "", "yesterday", "Sun, 06 Nov 1994 08:49:37", "Sun, 06 Nov 1994 08:49:37 GMT extra", "Sun, 31 Feb 1994 08:49:37 GMT",
             "Sun, 29 Feb 1900 08:49:37 GMT", "Sun, 06 Nov 1994 24:00:00 GMT", "Sun, 06 Nov 1994 08:60:00 GMT", "Sun, 00 Nov 1994 08:49:37 GMT",
             "Sun, 06 Foo 1994 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 XYZ", "Sunday, 06-Nov-94 08:49 GMT", "Sun Nov  6 08:49:37",
             "Sun, 06 Nov 19945 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 +01" })
        EXPECT_FALSE(HttpDate::parse(text)) << '"' << text << '"';
}

TEST(HttpDate, FormatsRFC1123InGMTAndReadsItBack)
{
    EXPECT_EQ(HttpDate::formatRFC1123(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    // A fraction of a second is dropped, and -1 shows the last second of 1969, so moments are
    // taken down to the whole second before them.
    EXPECT_EQ(HttpDate::formatRFC1123(784111777.9), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(HttpDate::formatRFC1123(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(HttpDate::formatRFC1123(-1), "Wed, 31 Dec 1969 23:59:59 GMT");
    EXPECT_EQ(HttpDate::formatRFC1123(951782400), "Tue, 29 Feb 2000 00:00:00 GMT");
    EXPECT_EQ(HttpDate::formatRFC1123(4102444800), "Fri, 01 Jan 2100 00:00:00 GMT");
    // The fixed seed makes the 2000 moments the same on every run. ASSERT stops at the first
    // mismatch, so a failure prints one date and not hundreds.
    std::mt19937 random(5);
    std::uniform_int_distribution<long long> seconds(-2208988800LL, 7258118400LL); // 1900 to 2200
    for (int i = 0; i < 2000; ++i) {
        double moment = double(seconds(random));
        std::string text = HttpDate::formatRFC1123(moment);
        auto back = HttpDate::parse(text);
        ASSERT_TRUE(back) << text;
        ASSERT_EQ(*back, moment) << text;
    }
}

TEST(MimeType, ComesFromTheExtension)
{
    const std::pair<const char*, const char*> cases[] = {
        { "jpg", "image/jpeg" },
        { "JPG", "image/jpeg" },
        { "jpeg", "image/jpeg" },
        { "png", "image/png" },
        { "html", "text/html" },
        { "txt", "text/plain" },
        { "pdf", "application/pdf" },
        { "json", "application/json" },
        { "nosuchextension", "application/octet-stream" },
        { "", "application/octet-stream" },
    };
    // The extension matches without regard to case. An unknown or empty extension falls back to
    // application/octet-stream.
    for (auto [extension, expected] : cases)
        EXPECT_EQ(MimeType::forFileExtension(extension), expected) << extension;
}

TEST(MimeType, OfAFileNeedsTheFileToExist)
{
    test::TemporaryFolder folder { "montrelle-mime" };
    const std::string& dir = folder.path();
    ASSERT_FALSE(dir.empty());
    // The contents do not count, only the name: a PNG named .jpg is sent as
    // image/jpeg.
    std::ofstream(dir + "/photo.jpg") << "\x89PNG\r\n";
    std::ofstream(dir + "/README") << "text";
    std::ofstream(dir + "/archive.tar.gz") << "x";
    // Only the last extension counts, so archive.tar.gz is gzip. A name without an extension gets
    // the fallback.
    EXPECT_EQ(MimeType::forFileAtPath(dir + "/photo.jpg"), "image/jpeg");
    EXPECT_EQ(MimeType::forFileAtPath(dir + "/README"), "application/octet-stream");
    EXPECT_EQ(MimeType::forFileAtPath(dir + "/archive.tar.gz"), "application/gzip");
    // A path with no file behind it gives no value at all, even though its extension is known.
    EXPECT_EQ(MimeType::forFileAtPath(dir + "/missing.jpg"), std::nullopt);
}
