/*
 * Pins down how an argument list becomes keys and values, and how the resulting layer is looked up
 * and changed. Spelling matters only for reporting: keys are listed as typed but found in any
 * case.
 */
#include "common/params/CommandLineParams.h"

#include "support/ParamValues.h"

#include <gtest/gtest.h>

#include <map>

namespace {

std::map<std::string, std::string> parsed(const std::vector<std::string>& arguments) {
    return testsupport::paramValues(common::CommandLineParams(arguments));
}

TEST(CommandLineParams, ParsesOptionsWithAndWithoutValues) {
    using Values = std::map<std::string, std::string>;
    // An option without a value gets "1". A following word that starts with a dash opens a new
    // key, so "-Level", "-5" gives two keys, but a lone "-" counts as a value. Only one dash is
    // stripped, and words that belong to no key are dropped.
    const struct {
        std::vector<std::string> arguments;
        Values expected;
    } cases[] = {
        // Keys are reported as they were spelt, so that what is handed on to
        // a parameter file keeps the name its readers use.
        {{"prog", "-RegSvc", "-WorkFolder", "/tmp/x", "-Offline"},
         {{"RegSvc", "1"}, {"WorkFolder", "/tmp/x"}, {"Offline", "1"}}},
        {{"prog", "-Level", "-5"}, {{"Level", "1"}, {"5", "1"}}},
        {{"prog", "value", "-A", "-"}, {{"A", "-"}}},
        {{"prog", "-A", ""}, {{"A", ""}}},
        {{"prog", "--Double", "Value"}, {{"-Double", "Value"}}},
        // One key in two spellings: the later value and spelling.
        {{"prog", "-A", "1", "-a", "2"}, {{"a", "2"}}},
        {{"prog", "-", "x", "-Name", "Mixed Case"}, {{"Name", "Mixed Case"}}},
        {{"prog"}, {}},
        {{}, {}},
        {{"-NotAnOption", "-ProgramPathIsSkipped"}, {{"ProgramPathIsSkipped", "1"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parsed(c.arguments), c.expected) << c.arguments.size() << " arguments";
    }
}

// Read-only refuses setValue but not removeValue, which succeeds even for a key that is not there.
TEST(CommandLineParams, MatchesKeysWithoutRegardToCase) {
    common::CommandLineParams params({"prog", "-WorkFolder", "/tmp/x", "-RegisteredProcess"});
    EXPECT_EQ(params.getValue("WORKFOLDER", ""), "/tmp/x");
    EXPECT_EQ(params.getValue("workFolder", ""), "/tmp/x");
    EXPECT_TRUE(params.hasValue("registeredprocess"));
    EXPECT_TRUE(params.isReadOnly());
    EXPECT_FALSE(params.setValue("New", "1"));
    EXPECT_FALSE(params.hasValue("New"));

    EXPECT_TRUE(params.removeValue("RegisteredProcess"));
    EXPECT_FALSE(params.hasValue("registeredprocess"));
    EXPECT_TRUE(params.removeValue("Absent"));
    EXPECT_EQ(params.getKeys(), std::set<std::string>{"WorkFolder"});
    EXPECT_EQ(params.toString(), "WorkFolder: /tmp/x\n");
}

}  // namespace
