/*
 * Checks how RoleParameterFile matches keys that differ only in letter case, and which members it
 * accepts for the identity keys it is given. Each test writes JSON into a temporary folder, opens
 * a layer over it and compares the layer's answers or the text left in the file. The identity set
 * is empty where only spelling matters. The last test puts two layers into a Params to follow a
 * value from one file to the other.
 */
#include "common/params/Params.h"
#include "common/params/RoleParameterFile.h"

#include "support/RecordingSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using testsupport::readFile;

TEST(RoleParameterFile, FindsKeysThatEarlierRunsWroteInLowerCase) {
    testsupport::TempDir dir;
    const std::string path =
        dir.write("mandatory.json", R"({"sessionid":"old","companyid":"C1","PinCode":"exact","pincode":"stale"})");
    const common::RoleParameterFile file(path, true, {});
    EXPECT_EQ(file.getValue("SessionId", "none"), "old");
    EXPECT_TRUE(file.hasValue("CompanyId"));
    EXPECT_EQ(file.getValue("PinCode", "none"), "exact");  // the exact name wins
    EXPECT_EQ(file.getValue("Missing", "none"), "none");
    // Lookups ignore case, but the key list gives the names as the file spells them, so PinCode
    // and pincode both appear.
    EXPECT_EQ(file.getKeys(), (std::set<std::string>{"PinCode", "companyid", "pincode", "sessionid"}));
}

TEST(RoleParameterFile, RemovalTakesTheKeyInEverySpelling) {
    testsupport::TempDir dir;
    const std::string path = dir.write("params.json", R"({"pincode":"1","PinCode":"2","Other":"x"})");
    common::RoleParameterFile file(path, false, {});
    // PINCODE equals neither member exactly, so the removal has to find both by comparing without
    // case.
    EXPECT_TRUE(file.removeValue("PINCODE"));
    EXPECT_FALSE(file.hasValue("PinCode"));
    EXPECT_FALSE(file.removeValue("PinCode"));
    // The layer is still open here, so the removal itself must have rewritten the file.
    EXPECT_EQ(readFile(path), "{\n    \"Other\": \"x\"\n}\n");
}

// A value written in another spelling than the file's member replaces it: two
// members of one key would leave a reader with the older value, so a new
// registration's session or PIN code given in lower case would be lost.
TEST(RoleParameterFile, AWriteInAnotherSpellingReplacesTheMemberTheFileHas) {
    // A member already in the file keeps its spelling: writing sessionid over SessionId leaves
    // SessionId. Where two spellings exist and SESSIONID matches neither exactly, one member
    // remains, SessionId with S2. Only a key that is absent takes the spelling of the write.
    const struct {
        const char* before;
        const char* written;
        const char* after;
    } cases[] = {
        {R"({"SessionId":"S1","Other":"x"})", "sessionid", R"({"SessionId":"S2","Other":"x"})"},
        {R"({"sessionid":"S1"})", "SessionId", R"({"sessionid":"S2"})"},
        {R"({"sessionid":"S1","SessionId":"S0"})", "SESSIONID", R"({"SessionId":"S2"})"},
        {R"({"Other":"x"})", "sessionId", R"({"Other":"x","sessionId":"S2"})"},
    };
    for (const auto& c : cases) {
        testsupport::TempDir dir;
        const std::string path = dir.write("params.json", c.before);
        {
            common::RoleParameterFile file(path, false, {});
            EXPECT_TRUE(file.setValue(c.written, "S2")) << c.before;
            EXPECT_EQ(file.getValue("SessionId", "none"), "S2") << c.before;
        }
        // A second layer reads the file afresh, so the value cannot come from the writer's memory.
        const common::RoleParameterFile reread(path, true, {});
        EXPECT_EQ(reread.getValue("SessionId", "none"), "S2") << c.before;
        const std::string expected = dir.write("expected.json", c.after);
        const common::RoleParameterFile wanted(expected, true, {});
        // Only the names are compared with the expected file; the value was checked just above.
        EXPECT_EQ(reread.getKeys(), wanted.getKeys()) << c.before;
    }
}

TEST(RoleParameterFile, AnIdentityMemberCountsOnlyAsANonEmptyText) {
    const struct {
        const char* member;
        bool counts;
    } cases[] = {
        {R"("0123456789abcdef")", true}, {"null", false}, {R"({"a":1})", false}, {"[]", false},
        {"true", false},                 {R"("")", false}, {"2.5", false},
        // How the file itself stores a text of digits ("-InstallationId 12345").
        {"12345", true},
    };
    for (const auto& c : cases) {
        testsupport::TempDir dir;
        const std::string path = dir.write("params.json", std::string(R"({"Salt":)") + c.member + "}");
        testsupport::LogCapture capture;
        const common::RoleParameterFile file(path, false, {"Salt"});
        // The capture ends before the lookups, so the messages counted below come from
        // construction: a member that does not count is logged there, a good one loads silently.
        capture.stop();
        EXPECT_EQ(file.hasValue("Salt"), c.counts) << c.member;
        EXPECT_EQ(file.hasValue("salt"), c.counts) << c.member;
        EXPECT_EQ(file.getValue("Salt", "default") == "default", !c.counts) << c.member;
        EXPECT_EQ(capture.sink().messages().empty(), c.counts) << c.member;
    }
}

// A damaged copy in the writable file neither hides the snapshot's good value
// nor is ever copied over it; writing the visible value back repairs it.
TEST(RoleParameterFile, ADamagedCopyGivesWayToTheGoodOne) {
    testsupport::TempDir dir;
    const std::string snapshot = dir.write("mandatory.json", R"({"Salt":"0123456789abcdef"})");
    // Kept as raw text, so that even a rewrite with the same values would show.
    const std::string snapshotBefore = readFile(snapshot);
    dir.write("params.json", R"({"Salt":null,"Other":"x"})");
    common::Params params;
    params.addLayer(std::make_unique<common::RoleParameterFile>(dir.file("params.json"), false,
                                                                std::set<std::string>{"Salt"}),
                    2);
    params.addLayer(std::make_unique<common::RoleParameterFile>(snapshot, true, std::set<std::string>{"Salt"}), 0);

    EXPECT_EQ(params.getValue("Salt", ""), "0123456789abcdef");
    // Salt is null in the writable file, so the value persisted is the one visible through the
    // snapshot. It replaces the null in place, ahead of Other.
    params.persistArguments({"Salt"});
    EXPECT_EQ(readFile(dir.file("params.json")),
              "{\n    \"Salt\": \"0123456789abcdef\",\n    \"Other\": \"x\"\n}\n");
    EXPECT_EQ(readFile(snapshot), snapshotBefore);
}

}  // namespace
