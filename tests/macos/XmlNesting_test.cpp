/*
 * Checks a count of XML element nesting that is made before parsing, so that a text too deep for a
 * recursive parser can be turned away first. Each sample's depth is written down by hand and
 * compared both with the depth the real parser reaches and with the count, so a wrong expectation
 * shows up as well. The last test takes the same limit through the property list reader, with
 * files just at it, just past it and far past it.
 */
#include "macos/XmlNesting.h"

#include "macos/PropertyList.h"
#include "support/TempDir.h"
#include "support/XmlElementDepth.h"

#include <gtest/gtest.h>

namespace {

std::string repeated(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// The walk must never see less nesting than the parser goes through; each
// case hides end tags or start tags where a simpler count would be fooled.
TEST(XmlNesting, CountsWhatTheParserRecursesInto) {
    const struct {
        const char* name;
        std::string xml;
        std::size_t depth;
    } cases[] = {
        {"plain", "<a><b><c/></b><d></d></a>", 3},
        {"end tags in attribute values", repeated("<a v=\"</a>\" w='</a>'>", 5) + repeated("</a>", 5), 5},
        {"end tags in comments and CDATA", repeated("<a><!-- </a> --><![CDATA[</a>]]>", 4) + repeated("</a>", 4), 4},
        {"a comment that is not closed by -->'s first dash", "<a><!--->--></a>", 1},
        {"processing instructions and the declaration", "<?xml version=\"1.0\"?><a><?pi </a> ?><b/></a>", 2},
        {"a DOCTYPE whose subset holds > and end tags", "<!DOCTYPE x [ <!ENTITY e \"</a>\"> ]><a><b></b></a>", 2},
        {"another <! ends at its first >", "<a><!X [ ><b></b></a>", 2},
        {"quotes and < inside names", repeated("<a\"b>", 3) + repeated("</x>", 3), 3},
        {"blanks in end tags", "<a><b></b  ></a >", 2},
        {"self-closing elements with attributes", "<a><b x='1' y=\"2\" /></a>", 2},
        {"text around", "  <a>text<b>more</b>tail</a>  ", 2},
        {"byte order mark", "\xEF\xBB\xBF<a><b/></a>", 2},
    };
    // The parser is asked first: a sample it cannot parse would prove nothing about the count. The
    // limit of 100 lies far above each depth here and so does not cut the count short.
    for (const auto& c : cases) {
        const auto parsed = testsupport::parsedElementDepth(c.xml);
        ASSERT_TRUE(parsed) << c.name;
        EXPECT_EQ(*parsed, c.depth) << c.name;
        EXPECT_EQ(macos::xmlNestingDepth(c.xml, 100), c.depth) << c.name;
    }
    // The result is the limit plus one, not 1000, so a caller can tell "too deep" from "exactly at
    // the limit" without the whole text being walked.
    EXPECT_EQ(macos::xmlNestingDepth(repeated("<a>", 1000), 100), 101u) << "counting stops past the limit";
    // The length is given because a plain literal would end at the zero byte: six characters, the
    // zero and six more make 13. The two tags after the zero must not count.
    EXPECT_EQ(macos::xmlNestingDepth(std::string("<a><b>\0<c><d>", 13), 100), 2u) << "the text ends at a zero byte";
}

// A job file nested too deeply for the parser's recursion is refused, not
// read; one at the limit still reads.
TEST(XmlNesting, PropertyListsNestedTooDeeplyAreRefused) {
    testsupport::TempDir dir;
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    // The plist element adds one level to the arrays, so 511 arrays nest 512 deep, which is still
    // read, and 512 arrays nest 513 deep, which is refused.
    const auto nested = [&](std::size_t arrays) {
        return head + repeated("<array>", arrays) + repeated("</array>", arrays) + "</plist>\n";
    };
    EXPECT_TRUE(macos::readPropertyList(dir.write("at-limit.plist", nested(511))));
    EXPECT_FALSE(macos::readPropertyList(dir.write("beyond.plist", nested(512))));
    // Far past the limit, deep enough that a missing check could show as an exhausted stack and
    // not just as a wrong result.
    EXPECT_FALSE(macos::readPropertyList(dir.write("deep.plist", nested(150000))));
}

}  // namespace
