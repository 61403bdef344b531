/*
 * Checks the property list writer and reader against each other and against Python's plistlib, so
 * that an error shared by both sides of our code still shows. One sample value goes through the
 * tests: written by us and read by Python, rewritten by Python and read by us, and kept on disk
 * while refused writes are tried over it. Exact text is compared where the layout matters, and
 * malformed input must give no value at all. Python 3 has to be at /usr/bin/python3.
 */
#include "macos/PropertyList.h"

#include "macos/ProcessRunner.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using macos::PlistValue;

// Python's plistlib, an independent reader and writer of the format.
std::string plistlib(const std::string& script, const std::string& path) {
    // The path reaches the script as sys.argv[1]. A failing script is recorded without ending the
    // test, and whatever it printed is still returned.
    const auto result = macos::IProcessRunner::create()->run("/usr/bin/python3", {"-c", script, path});
    EXPECT_EQ(result.status, 0) << script;
    return result.output;
}

// Holds the cases that are easy to lose on the way: markup characters and both kinds of quotes,
// two- and three-byte UTF-8, trailing spaces, an empty string, a negative number, an empty array
// and nested containers. The expected text in the plistlib test spells out this value, so the two
// change together.
PlistValue sample() {
    return PlistValue(PlistValue::Dictionary{
        {"Label", "com.example.job"},
        {"Text", "a & b <c> \"d\" 'e' \xC3\xA9\xE4\xB8\xAD  "},
        {"Empty", ""},
        {"On", true},
        {"Off", false},
        {"Count", std::int64_t{-42}},
        {"List", PlistValue::Array{"one", "two words", PlistValue::Array{}}},
        {"Nested", PlistValue::Dictionary{{"Inner", true}}},
    });
}

TEST(PropertyList, WritesSortedTabIndentedXml) {
    // The keys are given as b, a and must come out as a, b. The outermost dict stands at the
    // margin; each level inside it adds one tab.
    const PlistValue value(PlistValue::Dictionary{
        {"b", PlistValue::Array{"x"}},
        {"a", PlistValue::Dictionary{{"k", false}}},
    });
    EXPECT_EQ(macos::toXmlPropertyList(value),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\">\n"
              "<dict>\n"
              "\t<key>a</key>\n"
              "\t<dict>\n"
              "\t\t<key>k</key>\n"
              "\t\t<false/>\n"
              "\t</dict>\n"
              "\t<key>b</key>\n"
              "\t<array>\n"
              "\t\t<string>x</string>\n"
              "\t</array>\n"
              "</dict>\n"
              "</plist>\n");
}

TEST(PropertyList, PlistlibReadsWhatWeWrite) {
    testsupport::TempDir dir;
    const std::string path = dir.file("job.plist");
    ASSERT_TRUE(macos::writePropertyList(path, sample()));
    // repr() of the parsed dictionary, with keys sorted so the text is stable.
    const std::string parsed = plistlib(
        "import plistlib, sys\n"
        "def show(v):\n"
        "    if isinstance(v, dict): return '{' + ', '.join(repr(k) + ': ' + show(v[k]) for k in sorted(v)) + '}'\n"
        "    if isinstance(v, list): return '[' + ', '.join(show(x) for x in v) + ']'\n"
        "    return repr(v)\n"
        "print(show(plistlib.load(open(sys.argv[1], 'rb'))))\n",
        path);
    // The text holds both kinds of quotes, so Python's repr() delimits it with single quotes and
    // escapes those inside. The last newline comes from print().
    EXPECT_EQ(parsed,
              "{'Count': -42, 'Empty': '', 'Label': 'com.example.job', 'List': ['one', 'two words', []], "
              "'Nested': {'Inner': True}, 'Off': False, 'On': True, "
              "'Text': 'a & b <c> \"d\" \\'e\\' \xC3\xA9\xE4\xB8\xAD  '}\n");
}

TEST(PropertyList, ReadsWhatPlistlibWritesAndWhatWeWrite) {
    testsupport::TempDir dir;
    const std::string ours = dir.file("ours.plist");
    const std::string theirs = dir.file("theirs.plist");
    ASSERT_TRUE(macos::writePropertyList(ours, sample()));
    // The script derives its output path from its argument by replacing ours with theirs, so the
    // two file names above must stay in step with it.
    plistlib("import plistlib, sys\n"
             "data = plistlib.load(open(sys.argv[1], 'rb'))\n"
             "plistlib.dump(data, open(sys.argv[1].replace('ours', 'theirs'), 'wb'))\n",
             ours);
    for (const std::string& path : {ours, theirs}) {
        const auto read = macos::readPropertyList(path);
        ASSERT_TRUE(read) << path;
        // Written out again, both files must give the sample's own text; sorted keys keep the
        // order in which a file lists them from mattering.
        EXPECT_EQ(macos::toXmlPropertyList(*read), macos::toXmlPropertyList(sample())) << path;
    }
}

TEST(PropertyList, RefusesMissingAndMalformedFiles) {
    testsupport::TempDir dir;
    EXPECT_FALSE(macos::readPropertyList(dir.file("missing.plist")));
    // In turn: no XML, a key without a value, a value without a key, an integer that is no number,
    // a wrong root element, then zero characters in a value, in a key and inside an array.
    for (const char* text : {
             "not xml at all",
             "<plist><dict><key>a</key></dict></plist>",
             "<plist><dict><string>x</string></dict></plist>",
             "<plist><dict><key>a</key><integer>twelve</integer></dict></plist>",
             "<other/>",
             // XML has no zero character; read, it could never be written back.
             "<plist><dict><key>a</key><string>x&#0;y</string></dict></plist>",
             "<plist><dict><key>a&#0;</key><string>x</string></dict></plist>",
             "<plist><array><string>&#x0;</string></array></plist>",
         }) {
        EXPECT_FALSE(macos::readPropertyList(dir.write("bad.plist", text))) << text;
    }
    // Missing parent folders are not created; the write reports failure instead.
    EXPECT_FALSE(macos::writePropertyList(dir.file("no/such/folder/x.plist"), sample()));
}

TEST(PropertyList, RefusesToWriteAZeroByteAndKeepsTheFileAsItWas) {
    testsupport::TempDir dir;
    const std::string path = dir.file("job.plist");
    ASSERT_TRUE(macos::writePropertyList(path, sample()));
    // The length is given because a string built from the bare literal would end at the zero byte
    // and hold only "a".
    const std::string zero("a\0b", 3);
    // The zero byte sits in a value, in a key and inside a nested array, so the check has to reach
    // every level.
    for (const PlistValue& value : {
             PlistValue(PlistValue::Dictionary{{"Label", zero}}),
             PlistValue(PlistValue::Dictionary{{zero, true}}),
             PlistValue(PlistValue::Dictionary{{"Args", PlistValue::Array{"x", zero}}}),
         }) {
        EXPECT_FALSE(macos::writePropertyList(path, value));
        const auto read = macos::readPropertyList(path);
        ASSERT_TRUE(read);
        // The earlier file must still read back whole, so a refused write may neither empty it nor
        // leave part of the new text in it.
        EXPECT_EQ(*read, sample());
    }
}

}  // namespace
