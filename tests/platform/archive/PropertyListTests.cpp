/*
 * Tests reading and writing PropertyList in its XML and binary formats. Every kind of value must
 * round-trip, and damaged, hostile or oversized input, or text that is not valid UTF-8 or holds
 * NUL, must come back as an error whose message contains a given phrase. Documents are built
 * inline as XML text through bytesOf, or as binary through binaryDocument from the test support,
 * which takes a list of encoded objects and, in one case, a top-object position. Because most
 * cases match a phrase in the error message, rewording those messages means updating the phrases
 * here. Tests that time themselves guard against input whose cost grows far faster than its size.
 */
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Files.h"
#include "support/HostileArchives.h"

#include "platform/archive/PropertyList.h"

using namespace montrelle;
using Format = PropertyList::Format;
using test::binaryDocument;

namespace {

// Copies the characters as bytes. An embedded NUL survives only when the view's length is given
// explicitly, as with the 62-character document in the garbage test.
std::vector<uint8_t> bytesOf(std::string_view text)
{
    return { text.begin(), text.end() };
}

// Builds one dictionary holding a value of each kind, with edge values: text with non-ASCII and
// XML-special characters, an empty string, data holding 0 and 255 bytes, INT64_MIN and 2^40, reals
// with no exact binary fraction, and empty containers.
PropertyList everyKind()
{
    PropertyList::Dictionary inner;
    inner.set("zeta", PropertyList(1));
    inner.set("alpha", PropertyList(2)); // order of setting, not of sorting
    PropertyList::Dictionary root;
    root.set("string", "grüße, \"quoted\" <&>");
    root.set("empty string", "");
    root.set("data", PropertyList(PropertyList::Data { 0, 1, 2, 0, 255 }));
    root.set("negative", PropertyList(int64_t(-5)));
    root.set("large", PropertyList(int64_t(1) << 40));
    root.set("min", PropertyList(int64_t(INT64_MIN)));
    root.set("real", PropertyList(0.1));
    root.set("third", PropertyList(1.0 / 3));
    root.set("true", PropertyList(true));
    root.set("false", PropertyList(false));
    root.set("date", PropertyList(PropertyList::Date { 786000000 }));
    root.set("uid", PropertyList(PropertyList::UID { 300 }));
    root.set("array", PropertyList(PropertyList::Array { PropertyList(1), PropertyList("two"), PropertyList(PropertyList::Array {}) }));
    root.set("dict", PropertyList(std::move(inner)));
    root.set("empty dict", PropertyList(PropertyList::Dictionary {}));
    return PropertyList(std::move(root));
}

}

TEST(PropertyList, EveryKindRoundTripsThroughBothFormatsKeepingKeyOrder)
{
    PropertyList original = everyKind();
    for (Format format : { Format::XML, Format::Binary }) {
        // Labels any failure inside the loop with the format under test.
        SCOPED_TRACE(format == Format::XML ? "XML" : "binary");
        auto bytes = original.write(format);
        ASSERT_FALSE(bytes.isError()) << bytes.error().message;
        // Written from a list let go as it is written: the same bytes.
        auto released = PropertyList(original).write(format);
        ASSERT_FALSE(released.isError()) << released.error().message;
        EXPECT_EQ(*released, *bytes);
        auto back = PropertyList::read(*bytes);
        ASSERT_FALSE(back.isError()) << back.error().message;
        EXPECT_EQ(*back, original);
        std::vector<std::string> keys;
        // Walks the nested dictionary in iteration order. Reading must keep the written order,
        // zeta then alpha, rather than sort the keys.
        for (const auto& [key, value] : back->find("dict")->dictionary())
            keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string> { "zeta", "alpha" }));
        // The comparison is exact: 0.1 must survive the text form of XML with no rounding, not
        // merely come back close.
        EXPECT_EQ(back->find("real")->real(), 0.1);
    }
}

TEST(PropertyList, XMLReadsUIDsInTheirDictionaryFormAndALaterDuplicateKeyWins)
{
    // The CF$UID dictionary holding an integer must become a UID, while the one holding a string
    // stays an ordinary dictionary; k appears twice.
    auto plist = PropertyList::read(bytesOf(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>ref</key><dict><key>CF$UID</key><integer>7</integer></dict>
<key>notref</key><dict><key>CF$UID</key><string>7</string></dict>
<key>k</key><integer>1</integer>
<key>k</key><integer>2</integer>
</dict></plist>)"));
    ASSERT_FALSE(plist.isError()) << plist.error().message;
    EXPECT_EQ(plist->find("ref")->uid().value, 7u);
    EXPECT_TRUE(plist->find("notref")->isDictionary());
    EXPECT_EQ(plist->find("k")->integer(), 2);
    // The three keys are ref, notref and k: the duplicate replaces the earlier value rather than
    // adding a second k entry.
    EXPECT_EQ(plist->dictionary().size(), 3u);
}

TEST(PropertyList, WritingRefusesTextLibplistWouldCutShort)
{
    struct Case {
        std::string key;
        std::string text;
        const char* reason;
    };
    // Each case gives the key, the value text and a phrase the error message must contain.
    const Case cases[] = {
        { "text", std::string("before\0after", 12), "NUL" },
        { "text", "caf\xE9.jpg", "not valid UTF-8" }, // a Latin-1 file name
        { "text", "\xED\xA0\x80", "not valid UTF-8" }, // a lone surrogate
        { "caf\xE9", "text", "key is not valid UTF-8" },
    };
    for (const auto& c : cases) {
        PropertyList::Dictionary root;
        root.set(c.key, PropertyList(c.text));
        // The same deep in an archive, after values already handed over.
        PropertyList::Dictionary nested;
        nested.set("first", PropertyList(1));
        // The bad dictionary sits second in an array, behind a valid string and under a dictionary
        // whose first entry is valid, so the check must reach values past ones already written.
        nested.set("objects", PropertyList(PropertyList::Array { PropertyList("fine"), PropertyList(root), PropertyList(2) }));
        // Every combination of placement, format, and writing from a kept list or from a temporary
        // must fail with the expected reason.
        for (const PropertyList& list : { PropertyList(root), PropertyList(nested) }) {
            for (auto format : { Format::Binary, Format::XML }) {
                for (bool released : { false, true }) {
                    auto bytes = released ? PropertyList(list).write(format) : list.write(format);
                    ASSERT_TRUE(bytes.isError()) << c.text;
                    EXPECT_NE(bytes.error().message.find(c.reason), std::string::npos) << bytes.error().message;
                }
            }
        }
    }
}

TEST(PropertyList, ReadingRefusesStringsThatAreNotUTF8)
{
    // A binary document whose one string is marked ASCII but holds a byte
    // past 0x7F: libplist hands the bytes on as they are.
    auto highByte = binaryDocument({ { 0x53, 'H', 'i', 0xE9 } });
    // \xCE must begin a two-byte sequence, but the next byte is the letter o, so the key is not
    // valid UTF-8. In the next document, \xE9 is followed by '<'.
    auto xmlKey = std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>ccp\xCEodes</key><string>x</string></dict></plist>");
    auto xmlString = std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><string>caf\xE9</string></plist>");
    // One binary document and two XML documents, with the bad bytes in a string value or in a key.
    for (const auto& document : { highByte, std::vector<uint8_t>(xmlKey.begin(), xmlKey.end()), std::vector<uint8_t>(xmlString.begin(), xmlString.end()) }) {
        auto r = PropertyList::read(document);
        ASSERT_TRUE(r.isError());
        EXPECT_NE(r.error().message.find("not valid UTF-8"), std::string::npos) << r.error().message;
    }
}

TEST(PropertyList, EveryTruncationOfABinaryDocumentIsAnErrorOrTheSameValue)
{
    auto bytes = everyKind().write(Format::Binary);
    ASSERT_FALSE(bytes.isError());
    // Every strict prefix, from zero bytes up to one short of the whole document, must be refused.
    for (size_t n = 0; n < bytes->size(); ++n) {
        std::span<const uint8_t> prefix(bytes->data(), n);
        auto r = PropertyList::read(prefix);
        EXPECT_TRUE(r.isError()) << "prefix of " << n << " bytes";
    }
}

TEST(PropertyList, DamagedBinaryDocumentsAreRefusedWithAReason)
{
    const std::vector<uint8_t> emptyArray { 0xA0 };
    struct Case {
        const char* name;
        std::vector<uint8_t> document;
        const char* reason;
    };
    // Each case pairs a hand-encoded document with a phrase its error must contain. They cover
    // reference cycles, references beyond the object list, a non-string key, a key with NUL, a
    // length past the end, an unknown marker and a damaged header.
    std::vector<Case> cases {
        { "array refers to itself", binaryDocument({ { 0xA1, 0x00 } }), "cycle" },
        { "two arrays refer to each other", binaryDocument({ { 0xA1, 0x01 }, { 0xA1, 0x00 } }), "cycle" },
        { "reference past the objects", binaryDocument({ { 0xA1, 0x05 } }), "out of range" },
        { "top object past the objects", binaryDocument({ emptyArray }, 3), "damaged" },
        { "dictionary key is a number", binaryDocument({ { 0xD1, 0x01, 0x01 }, { 0x10, 0x01 } }), "key" },
        { "dictionary key holding a NUL", binaryDocument({ { 0xD1, 0x01, 0x02 }, { 0x52, 'a', 0 }, { 0x10, 0x01 } }), "NUL" },
        { "string runs past the end", binaryDocument({ { 0x5E, 'a', 'b' } }), "past the end" },
        { "unknown marker", binaryDocument({ { 0x70 } }), "damaged" },
        { "bad header", [&] { auto d = binaryDocument({ emptyArray }); d[7] = '1'; return d; }(), "header" },
    };
    for (const auto& c : cases) {
        auto r = PropertyList::read(c.document);
        ASSERT_TRUE(r.isError()) << c.name;
        EXPECT_NE(r.error().message.find(c.reason), std::string::npos) << c.name << ": " << r.error().message;
    }
    // The helper itself makes readable documents.
    EXPECT_FALSE(PropertyList::read(binaryDocument({ { 0xA1, 0x01 }, { 0x51, 'x' } })).isError());
}

TEST(PropertyList, SharedReferencesReadButExponentialSharingIsRefusedQuickly)
{
    // Each array holds the next one twice: 60 objects stand for 2^60 values
    // once libplist copies every shared reference.
    auto sharing = [](uint8_t levels) {
        // Each array object names the following object twice, and the last object is the string x.
        // The document therefore holds levels arrays plus one string.
        std::vector<std::vector<uint8_t>> objects;
        for (uint8_t i = 0; i < levels; ++i)
            objects.push_back({ 0xA2, static_cast<uint8_t>(i + 1), static_cast<uint8_t>(i + 1) });
        objects.push_back({ 0x51, 'x' });
        return binaryDocument(objects);
    };
    auto start = std::chrono::steady_clock::now();
    // The 59 arrays and the string make the 60 objects of the comment above. Reading must stop on
    // a count of values rather than expand them, and the two-second bound checks that it does.
    auto bomb = PropertyList::read(sharing(59));
    ASSERT_TRUE(bomb.isError());
    EXPECT_NE(bomb.error().message.find("more values"), std::string::npos) << bomb.error().message;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

    // Four levels expand to 16 copies of x, within the limit. The path 1, 0, 1, 0 takes a
    // different branch at each level to show that both references resolve to the shared content.
    auto fine = PropertyList::read(sharing(4));
    ASSERT_FALSE(fine.isError()) << fine.error().message;
    EXPECT_EQ(fine->array()[1].array()[0].array()[1].array()[0].string(), "x");
}

TEST(PropertyList, NestingBeyondTheLimitIsRefusedInBothFormats)
{
    // Every array is closed, so the XML is well formed and only the depth limit can reject it.
    const size_t depth = 100000;
    std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (size_t i = 0; i < depth; ++i)
        xml += "<array>";
    for (size_t i = 0; i < depth; ++i)
        xml += "</array>";
    xml += "</plist>";
    auto deepXML = PropertyList::read(bytesOf(xml));
    ASSERT_TRUE(deepXML.isError());
    EXPECT_NE(deepXML.error().message.find("deeper"), std::string::npos);

    std::vector<std::vector<uint8_t>> chain;
    // This builds 249 arrays, each holding the next object, and ends with an empty array: 250
    // levels in all.
    for (size_t i = 0; i + 1 < 250; ++i)
        chain.push_back({ 0xA1, static_cast<uint8_t>(i + 1) });
    chain.push_back({ 0xA0 });
    PropertyList::Limits shallow;
    // A limit of 100 is passed explicitly, so the binary chain, which the default limits accept,
    // is refused.
    shallow.maxDepth = 100;
    auto deepBinary = PropertyList::read(binaryDocument(chain), shallow);
    ASSERT_TRUE(deepBinary.isError());
    EXPECT_NE(deepBinary.error().message.find("deeper"), std::string::npos);
    // The same chain reads under the default limits, showing that the refusal above comes from
    // maxDepth alone.
    EXPECT_FALSE(PropertyList::read(binaryDocument(chain)).isError());
}

// Closing tags the parser never sees must not hide the nesting that follows
// them: each document opens 200,000 arrays after 200,000 closings written
// where they close nothing. libplist builds whatever it is given and frees
// it recursively, so a missed level is a crash, not a wrong answer.
TEST(PropertyList, NestingHiddenBehindClosingsTheParserSkipsIsRefused)
{
    const size_t depth = 200000;
    const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    const std::string opens = test::repeated("<array>", depth);
    const std::string closes = test::repeated("</array>", depth);
    struct Case {
        const char* name;
        std::string document;
    };
    const Case cases[] {
        { "in a comment", head + "<!-- " + closes + " -->" + opens + closes + "</plist>" },
        { "in a CDATA section", head + "<array><string><![CDATA[" + closes + "]]></string>" + opens + closes + "</array></plist>" },
        { "in a processing instruction", head + "<?pi " + closes + " ?>" + opens + closes + "</plist>" },
        { "in a document type of its own", "<!DOCTYPE plist [ " + closes + " ]>" + head + opens + closes + "</plist>" },
        { "in an attribute", head + "<array x=\"" + closes + "\">" + opens + closes + "</array></plist>" },
        { "of the other kind", head + "<dict>" + test::repeated("</array>", depth) + opens + "</plist>" },
        { "never written", head + opens },
        { "in a comment that never ends", head + opens + "<!-- " + closes },
    };
    // Each document must be refused as unreadable within five seconds. Depth has to be counted
    // where the opens really are, not thrown off by closings inside markup, or that close nothing.
    for (const auto& c : cases) {
        auto start = std::chrono::steady_clock::now();
        auto read = PropertyList::read(bytesOf(c.document));
        ASSERT_TRUE(read.isError()) << c.name;
        EXPECT_NE(read.error().message.find("cannot be read"), std::string::npos) << c.name << ": " << read.error().message;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.name;
    }
}

// What the scan skips must still read as libplist reads it, and a depth
// just within the limit after skipped markup still opens.
TEST(PropertyList, CommentsSectionsAndDeclarationsStillRead)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">";
    struct Case {
        const char* name;
        std::string body;
        size_t depth; // of the first element's chain of arrays
    };
    // The last case opens 256 arrays, each after a comment holding a closing tag. The default
    // limit must therefore admit 256 levels when the skipped comments are not counted.
    const Case cases[] {
        { "a comment with closings", "<!-- </array></dict> --><array><array/></array>", 2 },
        { "a CDATA string", "<array><string><![CDATA[</array><b>]]></string><array></array></array>", 2 },
        { "an empty comment", "<array><!----><array /></array>", 2 },
        { "a comment in a string", "<array><string>a<!-- </array> -->b</string></array>", 1 },
        { "a chain at the limit", test::repeated("<!-- </array> --><array>", 256) + test::repeated("</array>", 256), 256 },
    };
    for (const auto& c : cases) {
        auto read = PropertyList::read(bytesOf(head + c.body + "</plist>"));
        ASSERT_FALSE(read.isError()) << c.name << ": " << read.error().message;
        size_t depth = 0;
        // Follows the last element of each array, so a string placed last ends the count at the
        // array that holds it.
        for (const PropertyList* at = &*read; at && at->isArray(); at = at->array().empty() ? nullptr : &at->array().back())
            ++depth;
        EXPECT_EQ(depth, c.depth) << c.name;
    }
    auto text = PropertyList::read(bytesOf(head + "<array><string><![CDATA[</array>]]></string></array></plist>"));
    ASSERT_FALSE(text.isError());
    // The CDATA content comes back verbatim as text, closing tag included.
    EXPECT_EQ(text->array()[0].string(), "</array>");

    // However deep a caller asks, the tree stays one libplist can free.
    PropertyList::Limits unbounded;
    // Even with maxDepth at SIZE_MAX, 5,000 nested opens must be refused.
    unbounded.maxDepth = SIZE_MAX;
    EXPECT_TRUE(PropertyList::read(bytesOf(head + test::repeated("<array>", 5000) + "</plist>"), unbounded).isError());
}

TEST(PropertyList, GarbageAndOversizedInputAreErrors)
{
    // Covers empty input, plain text, unclosed and mismatched XML, a bare binary prefix, and a
    // binary header followed by 0xff bytes. The last three are spellings of a NUL inside a key.
    std::vector<std::vector<uint8_t>> inputs {
        {},
        bytesOf("hello"),
        bytesOf("<plist version=\"1.0\"><dict><key>a</key>"),
        bytesOf("<plist><dict><key>a</key><integer>1</integer></plist>"),
        bytesOf("bplist"),
        bytesOf("bplist00\xff\xff\xff\xff"),
        // libplist aborts on keys holding NUL rather than failing.
        bytesOf("<plist><dict><key>a&#0;b</key><integer>1</integer></dict></plist>"),
        bytesOf("<plist><dict><key>a&#x000;b</key><integer>1</integer></dict></plist>"),
        bytesOf(std::string_view("<plist><dict><key>a\0b</key><integer>1</integer></dict></plist>", 62)),
    };
    for (const auto& input : inputs)
        EXPECT_TRUE(PropertyList::read(input).isError()) << std::string(input.begin(), input.end());

    // 100 << 20 gives 104,857,600 bytes of 'a' behind a plist and string opening, with no closing.
    // The error must cite size rather than the unclosed string.
    std::vector<uint8_t> huge(100u << 20, 'a');
    const char prefix[] = "<plist version=\"1.0\"><string>";
    // sizeof counts the literal's terminating NUL, so one is subtracted to copy only the markup.
    std::memcpy(huge.data(), prefix, sizeof prefix - 1);
    auto r = PropertyList::read(huge);
    ASSERT_TRUE(r.isError());
    EXPECT_NE(r.error().message.find("larger"), std::string::npos);
}
