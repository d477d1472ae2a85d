/*
 * Tests a keyed archiver and unarchiver for the platform's `NSKeyedArchiver` property-list layout.
 * `Child` and `Sample` encode one field of each value kind, nested objects and arrays included,
 * and `decodeSamples` allows exactly those two classes before decoding a root array. The
 * hand-building helpers (`handArchive`, `classEntry`, `object`, `sampleArchive`) put objects at
 * fixed UIDs, so a test can plant a malformed value where a known key refers. The tests cover
 * round trips, the written layout, the colour and mutable codings read, empty values for missing
 * keys, refusals with a message naming the fault, and bounds on sharing, memory and decoding time.
 */
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fstream>
#include <thread>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "support/HostileArchives.h"

using namespace montrelle;
using UID = PropertyList::UID;
using Dict = PropertyList::Dictionary;
using Array = PropertyList::Array;

namespace {

// Nests through both a single shared link and an array of values, so decoding recurses along two
// kinds of edge.
struct Child {
    static constexpr std::string_view className = "Child";
    std::optional<std::string> name;
    std::shared_ptr<Child> next;
    std::vector<Child> kids;

    void encodeWithCoder(KeyedArchiver& coder) const
    {
        // An absent name is written as a nil reference, so it decodes back to `std::nullopt`.
        coder.encodeString(name, "name");
        if (next)
            coder.encodeObject(*next, "next");
        else
            coder.encodeNil("next");
        coder.encodeArray(kids, "kids");
    }
    static ErrorOr<Child> initWithCoder(KeyedUnarchiver& coder)
    {
        Child child;
        // MONTRELLE_TRY returns the decoder's error from `initWithCoder` at once, leaving the rest
        // undecoded.
        child.name = MONTRELLE_TRY(coder.decodeString("name"));
        auto next = MONTRELLE_TRY(coder.decodeObject<Child>("next"));
        if (next)
            child.next = std::make_shared<Child>(std::move(*next));
        // A missing or nil `kids` key decodes to an empty optional, which becomes an empty vector.
        auto kids = MONTRELLE_TRY(coder.decodeArray<Child>("kids"));
        child.kids = kids.value_or(std::vector<Child> {});
        return child;
    }
    bool operator==(const Child& o) const
    {
        // Compares `next` by the child it points to, since decoding allocates new objects and
        // pointer equality would never hold.
        return name == o.name && kids == o.kids && (next ? o.next && *next == *o.next : !o.next);
    }
};

// Holds one field per encoder kind. The optional fields can be nil, and `children` tells an empty
// array apart from none at all.
struct Sample {
    static constexpr std::string_view className = "Sample";
    int32_t count = 0;
    bool flag = false;
    float ratio = 0;
    double exact = 0;
    Rect frame;
    Point offset;
    Size size;
    std::optional<std::string> title;
    std::optional<Color> color;
    std::optional<PropertyList::Data> bytes;
    std::optional<Child> child;
    std::optional<std::vector<Child>> children;

    void encodeWithCoder(KeyedArchiver& coder) const
    {
        coder.encodeInt(count, "count");
        coder.encodeBool(flag, "flag");
        coder.encodeFloat(ratio, "ratio");
        coder.encodeDouble(exact, "exact");
        coder.encodeRect(frame, "frame");
        coder.encodePoint(offset, "offset");
        coder.encodeSize(size, "size");
        coder.encodeString(title, "title");
        coder.encodeColor(color, "color");
        coder.encodeData(bytes, "bytes");
        if (child)
            coder.encodeObject(*child, "child");
        else
            coder.encodeNil("child");
        if (children)
            coder.encodeArray(*children, "children");
        else
            coder.encodeNil("children");
    }

    static ErrorOr<Sample> initWithCoder(KeyedUnarchiver& coder)
    {
        Sample s;
        std::optional<Error> failure;
        // Keeps the first error and skips every later key, so the error returned is the first bad
        // key in encoding order. Success moves the value into its field.
        auto take = [&](auto& field, auto decoded) {
            if (failure)
                return;
            if (decoded.isError())
                failure = decoded.error();
            else
                field = decoded.releaseValue();
        };
        take(s.count, coder.decodeInt("count"));
        take(s.flag, coder.decodeBool("flag"));
        take(s.ratio, coder.decodeFloat("ratio"));
        take(s.exact, coder.decodeDouble("exact"));
        take(s.frame, coder.decodeRect("frame"));
        take(s.offset, coder.decodePoint("offset"));
        take(s.size, coder.decodeSize("size"));
        take(s.title, coder.decodeString("title"));
        take(s.color, coder.decodeColor("color"));
        take(s.bytes, coder.decodeData("bytes"));
        take(s.child, coder.decodeObject<Child>("child"));
        take(s.children, coder.decodeArray<Child>("children"));
        // Returned only after all keys have been tried, which the lambda makes cheap once one has
        // failed.
        if (failure)
            return *failure;
        return s;
    }
    // The defaulted comparison relies on `Child::operator==` for `child` and `children`.
    bool operator==(const Sample&) const = default;
};

Sample fullSample()
{
    Sample s;
    // `INT32_MIN` is written this way because the literal 2147483648 does not fit in an int.
    s.count = -2147483647 - 1;
    s.flag = true;
    s.ratio = 0.1f;
    // Neither 0.1f nor 0.1 is exact in binary, so equality after the round trip shows that no
    // digits were lost in either width.
    s.exact = 0.1;
    // The 1e-7 height exercises exponent formatting in the rectangle's string form.
    s.frame = { 1.5, -2, 300.25, 1e-7 };
    s.offset = { -3, 4.125 };
    s.size = { 1600.7, 1200.2 };
    s.title = "Ünïcode title";
    s.color = Color::rgb(0.5, 0.25, 1);
    s.bytes = PropertyList::Data { 0, 1, 2 };
    // A child with a linked child and a kid, so both recursive paths are written and read.
    s.child = Child { "solo", std::make_shared<Child>(Child { "inner", nullptr, {} }), { Child { "kid", nullptr, {} } } };
    // The nameless child checks that nil survives inside an array.
    s.children = std::vector<Child> { Child { "a", nullptr, {} }, Child { std::nullopt, nullptr, {} } };
    return s;
}

ErrorOr<std::vector<Sample>> decodeSamples(const PropertyList& archive)
{
    // An archive whose top level fails to parse returns its error here, before any class is
    // allowed.
    auto unarchiver = MONTRELLE_TRY(KeyedUnarchiver::fromPropertyList(archive));
    unarchiver.allowClass("Sample");
    unarchiver.allowClass("Child");
    // Only classes allowed beforehand decode; any other class name in the archive refuses the
    // whole read.
    return unarchiver.decodeRootArray<Sample>();
}

ErrorOr<std::vector<Sample>> decodeSampleBytes(std::span<const uint8_t> bytes)
{
    auto plist = MONTRELLE_TRY(PropertyList::read(bytes));
    return decodeSamples(plist);
}

PropertyList archiveOf(const std::vector<Sample>& samples)
{
    // Archives the samples and parses the bytes back, so tests inspect the tree as written rather
    // than the object graph.
    auto bytes = KeyedArchiver::archivedArray(samples);
    MONTRELLE_ASSERT(!bytes.isError(), "archiving the sample");
    return PropertyList::read(*bytes).releaseValue();
}

// An archive of hand-made objects, as another writer would lay it out:
// objects[1] is the root array of the given elements.
PropertyList handArchive(Array objects)
{
    // `$top.root` points at UID 1, which each archive built here makes the root array.
    Dict top;
    top.set("root", UID { 1 });
    Dict archive;
    // Uses the version and archiver name that the reader checks, so only the hostile cases that
    // change them are refused.
    archive.set("$version", PropertyList(100000));
    archive.set("$archiver", "NSKeyedArchiver");
    archive.set("$top", PropertyList(std::move(top)));
    archive.set("$objects", PropertyList(std::move(objects)));
    return PropertyList(std::move(archive));
}

PropertyList classEntry(std::vector<std::string> chain)
{
    Dict d;
    // The first name in the chain is the class itself, and `$classes` lists the chain up to the
    // base class.
    d.set("$classname", chain.front());
    d.set("$classes", PropertyList(Array(chain.begin(), chain.end())));
    return PropertyList(std::move(d));
}

PropertyList object(std::vector<std::pair<std::string, PropertyList>> keys, uint64_t classUID)
{
    Dict d;
    for (auto& [k, v] : keys)
        d.set(k, v);
    // Set last, so a `$class` key among `keys` is overwritten.
    d.set("$class", UID { classUID });
    return PropertyList(std::move(d));
}

// Colour components are stored as text, and the trailing NUL is optional so both codings can be
// built.
PropertyList dataOf(std::string_view text, bool nul = true)
{
    PropertyList::Data d(text.begin(), text.end());
    if (nul)
        d.push_back(0);
    return PropertyList(std::move(d));
}

// A one-element root array holding a Sample whose keys are given, with the
// extra objects following at 5 and on: 1 root array, 2 NSMutableArray class,
// 3 the sample, 4 Sample class.
PropertyList sampleArchive(std::vector<std::pair<std::string, PropertyList>> keys, Array extra = {})
{
    // Index 0 is `$null`, since UID 0 means nil; a test that moves it away is refused.
    Array objects {
        PropertyList("$null"),
        object({ { "NS.objects", PropertyList(Array { UID { 3 } }) } }, 2),
        classEntry({ "NSMutableArray", "NSArray", "NSObject" }),
        object(std::move(keys), 4),
        classEntry({ "Sample", "NSObject" }),
    };
    // Extra objects land at UID 5 and on, the UIDs that the tests' keys refer to.
    for (auto& e : extra)
        objects.push_back(std::move(e));
    return handArchive(std::move(objects));
}

}

TEST(KeyedArchive, SamplesRoundTripThroughBinaryAndXMLArchives)
{
    std::vector<Sample> samples { fullSample(), Sample {} };
    // The second sample is mostly default: a grey colour and an empty `children` array, which has
    // to come back empty and not nil.
    samples[1].color = Color::gray(0.2, 0.5);
    samples[1].children = std::vector<Child> {};
    // Both encodings must decode to the same samples.
    for (auto format : { PropertyList::Format::Binary, PropertyList::Format::XML }) {
        auto bytes = KeyedArchiver::archivedArray(samples, format);
        ASSERT_FALSE(bytes.isError());
        auto back = decodeSampleBytes(*bytes);
        ASSERT_FALSE(back.isError()) << back.error().message;
        EXPECT_EQ(*back, samples);
    }
}

TEST(KeyedArchive, WritesThePlatformsLayout)
{
    Sample s = fullSample();
    // A nil title is written as a reference to UID 0.
    s.title = std::nullopt;
    Sample grey;
    grey.color = Color::gray(0.2, 0.5);
    PropertyList archive = archiveOf({ s, grey });
    EXPECT_EQ(archive.find("$archiver")->string(), "NSKeyedArchiver");
    EXPECT_EQ(archive.find("$version")->integer(), 100000);
    const Array& objects = archive.find("$objects")->array();
    EXPECT_EQ(objects[0].string(), "$null");
    uint64_t root = archive.find("$top")->find("root")->uid().value;
    // Follows a UID into `$objects`.
    auto at = [&](const PropertyList& ref) -> const PropertyList& { return objects[ref.uid().value]; };
    auto classOf = [&](const PropertyList& o) { return at(*o.find("$class")).find("$classes")->array(); };

    // The root is written as a plain NSArray, and the reader also accepts the mutable chain that
    // the hand-made archives use.
    EXPECT_EQ(classOf(objects[root]), (Array { PropertyList("NSArray"), PropertyList("NSObject") }));
    const Array& elements = objects[root].find("NS.objects")->array();
    ASSERT_EQ(elements.size(), 2u);
    const PropertyList& first = at(elements[0]);
    EXPECT_EQ(classOf(first), (Array { PropertyList("Sample"), PropertyList("NSObject") }));
    EXPECT_EQ(first.find("title")->uid().value, 0u);
    // Rectangles and points are stored as strings in the platform's brace form.
    EXPECT_EQ(first.find("frame")->string(), "{{1.5, -2}, {300.25, 1e-07}}");
    EXPECT_EQ(first.find("offset")->string(), "{-3, 4.125}");
    // A float is stored widened to double, not rounded to decimal digits.
    EXPECT_EQ(first.find("ratio")->real(), double(0.1f));
    EXPECT_EQ(first.find("count")->integer(), INT32_MIN);
    EXPECT_EQ(first.find("flag")->boolean(), true);

    const PropertyList& rgb = at(*first.find("color"));
    EXPECT_EQ(classOf(rgb), (Array { PropertyList("NSColor"), PropertyList("NSObject") }));
    // Colour space 1 stores RGB components as NUL-ended text under `NSRGB`; space 3 stores white
    // and alpha under `NSWhite`.
    EXPECT_EQ(rgb.find("NSColorSpace")->integer(), 1);
    EXPECT_EQ(*rgb.find("NSRGB"), dataOf("0.5 0.25 1"));
    const PropertyList& white = at(*at(elements[1]).find("color"));
    EXPECT_EQ(white.find("NSColorSpace")->integer(), 3);
    EXPECT_EQ(*white.find("NSWhite"), dataOf("0.2 0.5"));
    // One class entry per class, however many objects use it.
    EXPECT_EQ(first.find("$class")->uid(), at(elements[1]).find("$class")->uid());
}

TEST(KeyedArchive, ReadsTheValueClassesInEveryCodingThePlatformUses)
{
    struct Case {
        const char* name;
        PropertyList colorObject;
        std::optional<Color> expected;
    };
    // In each archive UID 5 is the colour under test, 6 the NSColor class entry, and 7 a
    // calibrated white of 0.5. A catalogue colour decodes to its `NSColor` fallback, here object
    // 7.
    const uint64_t colorClass = 6, fallback = 7;
    std::vector<Case> cases {
        { "calibrated RGB", object({ { "NSColorSpace", 1 }, { "NSRGB", dataOf("0.5 0.25 1") } }, colorClass), Color::rgb(0.5, 0.25, 1) },
        { "device RGB with alpha, no NUL", object({ { "NSColorSpace", 2 }, { "NSRGB", dataOf("1 0 0 0.5", false) } }, colorClass), Color::rgb(1, 0, 0, 0.5) },
        { "calibrated white", object({ { "NSColorSpace", 3 }, { "NSWhite", dataOf("0.5") } }, colorClass), Color::gray(0.5) },
        { "device white with alpha", object({ { "NSColorSpace", 4 }, { "NSWhite", dataOf("0 0.25") } }, colorClass), Color::gray(0, 0.25) },
        { "CMYK", object({ { "NSColorSpace", 5 }, { "NSCMYK", dataOf("0.1 0.2 0.3 0.4") } }, colorClass), Color::cmyk(0.1, 0.2, 0.3, 0.4) },
        { "catalogue colour", object({ { "NSColorSpace", 6 }, { "NSCatalogName", "System" }, { "NSColor", UID { fallback } } }, colorClass), Color::gray(0.5) },
    };
    for (const auto& c : cases) {
        // `color` refers to UID 5, so each case's colour object is read in place of the sample's.
        PropertyList archive = sampleArchive({ { "color", UID { 5 } } },
            { c.colorObject, classEntry({ "NSColor", "NSObject" }), object({ { "NSColorSpace", 3 }, { "NSWhite", dataOf("0.5") } }, colorClass) });
        auto decoded = decodeSamples(archive);
        ASSERT_FALSE(decoded.isError()) << c.name << ": " << decoded.error().message;
        EXPECT_EQ(decoded->at(0).color, c.expected) << c.name;
    }

    // UID 5 is a string object of class 6 and UID 7 a data object of class 8. Mutable subclasses
    // are read where the plain class is expected.
    PropertyList mutableValues = sampleArchive({ { "title", UID { 5 } }, { "bytes", UID { 7 } } },
        { object({ { "NS.string", "mutable" } }, 6), classEntry({ "NSMutableString", "NSString", "NSObject" }),
            object({ { "NS.data", PropertyList(PropertyList::Data { 9, 8 }) } }, 8), classEntry({ "NSMutableData", "NSData", "NSObject" }) });
    auto decoded = decodeSamples(mutableValues);
    ASSERT_FALSE(decoded.isError()) << decoded.error().message;
    EXPECT_EQ(decoded->at(0).title, "mutable");
    EXPECT_EQ(decoded->at(0).bytes, (PropertyList::Data { 9, 8 }));
}

TEST(KeyedArchive, MissingKeysDecodeToEmptyValues)
{
    // With no keys at all, every field decodes to the value a default-constructed Sample holds.
    auto decoded = decodeSamples(sampleArchive({}));
    ASSERT_FALSE(decoded.isError()) << decoded.error().message;
    EXPECT_EQ(decoded->at(0), Sample {});
}

TEST(KeyedArchive, HostileArchivesAreRefusedWithAClearError)
{
    // Two mebibytes, over the reader's string bound.
    const std::string huge(2u << 20, 'x');
    struct Case {
        const char* name;
        PropertyList archive;
        const char* reason;
    };
    std::vector<Case> cases {
        { "class nobody allowed", [] {
             PropertyList a = sampleArchive({});
             // Index 4 is the Sample class entry, so the sample now names a class that nobody
             // allowed.
             a.dictionary().find("$objects")->array()[4] = classEntry({ "NSTask", "NSObject" });
             return a;
         }(),
            "\"NSTask\" is not allowed" },
        { "allowed class where another is expected", sampleArchive({ { "child", UID { 5 } } }, { object({}, 4) }), "is a Sample, not a Child" },
        { "integer key holding a string", sampleArchive({ { "count", "12" } }), "\"count\" holds a string" },
        { "integer out of 32 bits", sampleArchive({ { "count", PropertyList(int64_t(1) << 33) } }), "out of the range" },
        { "float out of range", sampleArchive({ { "ratio", PropertyList(1e300) } }), "32-bit float" },
        { "boolean holding data", sampleArchive({ { "flag", dataOf("YES") } }), "where a boolean belongs" },
        { "rectangle holding a number", sampleArchive({ { "frame", 5 } }), "\"frame\" holds a integer" },
        { "not-a-number rectangle", sampleArchive({ { "frame", "{{nan, 0}, {10, 10}}" } }), "not finite" },
        { "infinite size", sampleArchive({ { "size", "{inf, 1}" } }), "not finite" },
        { "object key holding a plain value", sampleArchive({ { "title", "inline" } }), "where an object reference belongs" },
        { "string key referring to a number", sampleArchive({ { "title", UID { 5 } } }, { PropertyList(42) }), "where NSString belongs" },
        { "colour key referring to a string", sampleArchive({ { "color", UID { 5 } } }, { PropertyList("red") }), "not NSColor" },
        { "reference past the objects", sampleArchive({ { "title", UID { 99 } } }), "past the end" },
        { "object referring to itself", sampleArchive({ { "child", UID { 5 } } }, { object({ { "next", UID { 5 } } }, 6), classEntry({ "Child", "NSObject" }) }), "cycle" },
        { "string of absurd size", sampleArchive({ { "title", UID { 5 } } }, { PropertyList(huge) }), "larger than allowed" },
        { "colour of unknown space", sampleArchive({ { "color", UID { 5 } } }, { object({ { "NSColorSpace", 9 } }, 6), classEntry({ "NSColor", "NSObject" }) }), "colour space 9" },
        { "colour components not numbers", sampleArchive({ { "color", UID { 5 } } }, { object({ { "NSColorSpace", 1 }, { "NSRGB", dataOf("red") } }, 6), classEntry({ "NSColor", "NSObject" }) }), "colour components" },
        { "colour with two components", sampleArchive({ { "color", UID { 5 } } }, { object({ { "NSColorSpace", 1 }, { "NSRGB", dataOf("1 1") } }, 6), classEntry({ "NSColor", "NSObject" }) }), "2 colour components" },
        { "catalogue colour naming itself", sampleArchive({ { "color", UID { 5 } } }, { object({ { "NSColorSpace", 6 }, { "NSColor", UID { 5 } } }, 6), classEntry({ "NSColor", "NSObject" }) }), "cycle" },
        { "array element that is nil", [] {
             // Points the root array's only element at UID 0, which is nil.
             PropertyList a = sampleArchive({});
             *a.dictionary().find("$objects")->array()[1].dictionary().find("NS.objects") = PropertyList(Array { UID { 0 } });
             return a;
         }(),
            "not a valid object reference" },
        { "root that is not an array", [] {
             PropertyList a = sampleArchive({});
             // UID 3 is the sample itself, not the array.
             a.dictionary().find("$top")->dictionary().set("root", UID { 3 });
             return a;
         }(),
            "is a Sample, not a NSArray" },
        { "wrong archiver", [] {
             PropertyList a = sampleArchive({});
             // Both the archiver name and the version are checked before any object is read.
             a.dictionary().set("$archiver", "NSArchiver");
             return a;
         }(),
            "\"$archiver\"" },
        { "wrong version", [] {
             PropertyList a = sampleArchive({});
             a.dictionary().set("$version", 99999);
             return a;
         }(),
            "\"$version\"" },
        { "objects not starting with $null", [] {
             PropertyList a = sampleArchive({});
             a.dictionary().find("$objects")->array()[0] = PropertyList("null");
             return a;
         }(),
            "\"$null\"" },
        { "root that is an array, not an archive", PropertyList(Array {}), "not a dictionary" },
    };
    // Each case must fail, with a message that contains its reason, so a refusal for some other
    // cause also fails the test.
    for (const auto& c : cases) {
        auto decoded = decodeSamples(c.archive);
        ASSERT_TRUE(decoded.isError()) << c.name;
        EXPECT_NE(decoded.error().message.find(c.reason), std::string::npos) << c.name << ": " << decoded.error().message;
    }
}

TEST(KeyedArchive, ObjectsSharedOverAndOverCostLinearTime)
{
    // Child k lists child k+1 twice among its kids: 40 levels stand for 2^40
    // children, which a decoder without a bound would build one by one.
    const uint64_t levels = 40, arrayClass = 2, childClass = 5, firstChild = 6;
    Array objects {
        PropertyList("$null"),
        object({ { "NS.objects", PropertyList(Array { UID { 3 } }) } }, arrayClass),
        classEntry({ "NSArray", "NSObject" }),
        object({ { "child", UID { firstChild } } }, 4),
        classEntry({ "Sample", "NSObject" }),
        classEntry({ "Child", "NSObject" }),
    };
    for (uint64_t level = 0; level < levels; ++level) {
        uint64_t self = firstChild + 2 * level, kids = self + 1, next = self + 2;
        // The last level's child has no kids, which ends the chain.
        if (level + 1 == levels) {
            objects.push_back(object({}, childClass));
            break;
        }
        objects.push_back(object({ { "kids", UID { kids } } }, childClass));
        objects.push_back(object({ { "NS.objects", PropertyList(Array { UID { next }, UID { next } }) } }, arrayClass));
    }
    auto start = std::chrono::steady_clock::now();
    auto decoded = decodeSamples(handArchive(std::move(objects)));
    // Two seconds rules out building the tree, so the reader must judge the sharing without
    // expanding it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    ASSERT_TRUE(decoded.isError());
    // The archive is refused as over-shared, not read.
    EXPECT_NE(decoded.error().message.find("shared"), std::string::npos) << decoded.error().message;
}

namespace {

// A record of the project's class, whose keys nobody reads.
struct Record {
    // `initWithCoder` reads no keys, so decoding costs only the references themselves.
    static constexpr std::string_view className = "NodeViewProperty";
    static ErrorOr<Record> initWithCoder(KeyedUnarchiver&) { return Record {}; }
};

// The address space the process has mapped, in bytes, from the kernel's count.
size_t mappedBytes()
{
    // Linux reports `VmSize` in kB, hence the factor of 1024.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmSize:"))
            return size_t(std::stoull(line.substr(7))) * 1024;
    }
    // Without the line this is 0, which the assertion on the ceiling below turns into a failure.
    return 0;
}

}

// Each reference of a binary archive costs its file one byte and a tree read
// from it a value of its own: a 4 MB archive whose root array refers to one
// record four million times took seconds and half a gigabyte to be found
// over-shared. It is refused from the file's own bytes: in a process that may
// map 64 MB more than it has, the read ends as over-shared, not out of memory.
TEST(KeyedArchive, AnArchiveReferringToOneObjectMillionsOfTimesIsRefusedWithinAMemoryCeiling)
{
    // The same archive with a few references reads.
    auto few = KeyedUnarchiver::fromData(test::sharedReferenceArchive(3));
    // The same shape with three references has to read, so a refusal of the large one comes from
    // its size alone.
    ASSERT_FALSE(few.isError()) << few.error().fullDescription();
    few->allowClass("NodeViewProperty");
    auto three = few->decodeRootArray<Record>();
    ASSERT_FALSE(three.isError()) << three.error().fullDescription();
    EXPECT_EQ(three->size(), 3u);

    const std::vector<uint8_t> bytes = test::sharedReferenceArchive(4'000'000);
    // The child may map 64 MiB beyond what the test process already maps.
    const size_t ceiling = mappedBytes() + (64u << 20);
    // Fails when `mappedBytes` found no `VmSize` and the ceiling is only the 64 MiB.
    ASSERT_GT(ceiling, 64u << 20);
    // The limit is set in a forked child, so the test process keeps its own address space.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With RLIMIT_AS set, any mapping past the ceiling fails inside the child.
        rlimit limit { ceiling, ceiling };
        ::setrlimit(RLIMIT_AS, &limit);
        auto unarchiver = KeyedUnarchiver::fromData(bytes);
        // 0 stands for no error, to be mapped below.
        int code = unarchiver.isError() ? unarchiver.error().code : 0;
        if (!unarchiver.isError()) {
            unarchiver->allowClass("NodeViewProperty");
            auto records = unarchiver->decodeRootArray<Record>();
            code = records.isError() ? records.error().code : 0;
        }
        ::_exit(code == KeyedUnarchiver::kOverShared ? 0 : 10 + code);
    }
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls every 10 ms so a hung read is killed after 60 seconds instead of blocking the suite.
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            FAIL() << "the read did not end within a minute";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A read that died of a signal, such as an abort when an allocation fails, is reported as
    // such.
    ASSERT_TRUE(WIFEXITED(status)) << "the read died of signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 + the error code, 10 for none";
}

TEST(KeyedArchive, ReadingTakesTimeLinearInTheArchivesObjects)
{
    // Two shapes a hostile project takes: objects nothing refers to, and a
    // chain of arrays each holding the next one. Five times the objects may
    // cost five times the work, not twenty-five.
    struct Shape {
        const char* name;
        // The shape lambdas capture nothing, so they convert to plain function pointers.
        PropertyList (*object)(uint64_t index);
    };
    const Shape shapes[] {
        { "unused strings", [](uint64_t i) { return PropertyList("unused " + std::to_string(i)); } },
        { "nested arrays", [](uint64_t i) { return object({ { "NS.objects", PropertyList(Array { UID { i + 1 } }) } }, 2); } },
    };
    auto archiveBytes = [](const Shape& shape, uint64_t count) {
        // Starts from the five objects of an empty sample archive, so the root and the sample stay
        // valid and the added objects come after them.
        Array objects = sampleArchive({}).dictionary().find("$objects")->array();
        for (uint64_t i = objects.size(); i < count; ++i)
            objects.push_back(shape.object(i));
        auto bytes = handArchive(std::move(objects)).write(PropertyList::Format::Binary);
        MONTRELLE_ASSERT(!bytes.isError(), "writing the archive");
        return bytes.releaseValue();
    };
    // CPU time of this thread, the least of three runs: other programs on
    // the machine and the first run's page faults only ever add to it.
    auto cpuSeconds = [](const std::vector<uint8_t>& bytes) {
        // Starts high, so the first run always replaces it.
        double best = 1e9;
        for (int run = 0; run < 3; ++run) {
            timespec start {}, end {};
            // Thread CPU time leaves out time spent waiting or descheduled.
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
            auto decoded = decodeSampleBytes(bytes);
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
            EXPECT_FALSE(decoded.isError()) << decoded.error().message;
            best = std::min(best, double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9);
        }
        return best;
    };
    // Ten thousand objects and fifty thousand tell a linear decoder (5×)
    // from a quadratic one (25×) as surely as more would: the binary
    // writer making the archives is what costs more than linear time, and
    // at twice these counts it took most of the test's ten seconds.
    for (const auto& shape : shapes) {
        double small = cpuSeconds(archiveBytes(shape, 10000));
        double large = cpuSeconds(archiveBytes(shape, 50000));
        // Five times the objects allows 5× linearly against 25× quadratically; 12× leaves room for
        // noise and still catches quadratic work.
        EXPECT_LT(large, 12 * small) << shape.name << ": " << small << " s for 10,000 objects, " << large << " s for 50,000";
    }
}
