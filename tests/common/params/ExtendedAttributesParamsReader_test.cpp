/*
 * Checks the parameter layer that is filled from a JSON object stored in an extended attribute of
 * a file or folder. Most tests use an in-memory fake that can be told to fail and that records its
 * calls; the last one sets a real attribute and reads it back. Whatever cannot be read or parsed
 * gives a layer without keys, not an error.
 */
#include "common/params/ExtendedAttributesParamsReader.h"

#include "macos/ExtendedAttributes.h"
#include "support/ParamValues.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/macos/FakeExtendedAttributes.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace {

const char kBundle[] = "/Applications/Quillon.app";
const char kAttribute[] = "com.kelvoro.quillon";

// Values are handed out as text: 3 becomes "3", and a nested object becomes indented JSON.
// Characters after a flat object are ignored, but after an object with a nested one they cost the
// whole content.
TEST(ExtendedAttributesParamsReader, ReadsTheAttributesObject) {
    using Values = std::map<std::string, std::string>;
    const struct {
        const char* name;
        // A std::string and not a plain pointer, since one row contains a zero byte: 9 characters,
        // the zero and 7 more make the 17 passed as its length.
        std::optional<std::string> attribute;  // nullopt: absent
        Values expected;
    } cases[] = {
        {"absent", std::nullopt, {}},
        {"flat", R"({"WorkFolder":"/tmp/x","Count":3})", {{"WorkFolder", "/tmp/x"}, {"Count", "3"}}},
        {"stray characters after the object", "{\"A\":\"1\"}\x01garbage", {{"A", "1"}}},
        {"array", "[1,2]", {}},
        {"not JSON, no brace", "PinCode=1234", {}},
        {"nested object with a tail fails twice", R"({"O":{"x":1}}tail)", {}},
        {"nested object", R"({"Count":3,"Opts":{"x":true}})", {{"Count", "3"}, {"Opts", "{\n    \"x\": true\n}"}}},
        {"ends at the first zero byte", std::string("{\"A\":\"1\"}\0{\"B\":2}", 17), {{"A", "1"}}},
    };
    for (const auto& c : cases) {
        auto attributes = std::make_shared<testsupport::FakeExtendedAttributes>();
        if (c.attribute) {
            attributes->set(kBundle, kAttribute, *c.attribute);
        }
        const common::ExtendedAttributesParamsReader layer(kAttribute, kBundle, attributes);
        EXPECT_EQ(testsupport::paramValues(layer), c.expected) << c.name;
    }
}

// Round 0 fails the size query, round 1 the read, and round 2 reports a size of zero. The stored
// object is valid, so an empty layer can only come from the failure.
TEST(ExtendedAttributesParamsReader, ReadFailuresGiveAnEmptyLayer) {
    for (const int failure : {0, 1, 2}) {
        auto attributes = std::make_shared<testsupport::FakeExtendedAttributes>();
        attributes->set(kBundle, kAttribute, R"({"A":"1"})");
        attributes->failSize = failure == 0;
        attributes->failRead = failure == 1;
        attributes->reportedSize = failure == 2 ? 0 : -1;
        const common::ExtendedAttributesParamsReader layer(kAttribute, kBundle, attributes);
        EXPECT_TRUE(layer.getKeys().empty()) << failure;
    }
}

TEST(ExtendedAttributesParamsReader, IsReadOnlyAndMatchesExactly) {
    auto attributes = std::make_shared<testsupport::FakeExtendedAttributes>();
    attributes->set(kBundle, kAttribute, R"({"PinCode":"123456","Empty":""})");
    common::ExtendedAttributesParamsReader layer(kAttribute, kBundle, attributes);
    EXPECT_TRUE(layer.isReadOnly());
    EXPECT_EQ(layer.getValue("PinCode", ""), "123456");
    EXPECT_EQ(layer.getValue("pincode", "none"), "none");
    EXPECT_TRUE(layer.hasValue("Empty"));
    EXPECT_FALSE(layer.setValue("PinCode", "1"));
    EXPECT_FALSE(layer.removeValue("PinCode"));
    EXPECT_EQ(layer.getValue("PinCode", ""), "123456");
    // One size query and one read for all the lookups above: the layer loads once and then answers
    // from memory. Lookups that went back to the attribute would add entries here.
    EXPECT_EQ(attributes->calls,
              (std::vector<std::string>{std::string("size ") + kBundle + " " + kAttribute,
                                        std::string("read ") + kBundle + " " + kAttribute}));
}

// The attribute as an installer leaves it, written by the system's own tool.
TEST(ExtendedAttributesParamsReader, ReadsAnAttributeSetWithSetfattr) {
    testsupport::TempDir dir;
    const std::string bundle = dir.file("Quillon.app");
    const std::string executable = dir.write("quillon-service", "#!/bin/sh\n");
    ASSERT_EQ(testsupport::runProgram({"mkdir", bundle}), 0);
    // Covers both kinds of target, a folder and a regular file.
    for (const std::string& target : {bundle, executable}) {
        // On disk the name carries the "user." prefix, while the layer below is given the name
        // without it.
        if (testsupport::runProgram({"setfattr", "-n", std::string("user.") + kAttribute, "-v",
                                     R"({"WorkFolder":"/tmp/x","Offline":1})", target}) != 0) {
            // Leaves the whole test, so the check of the other attribute name is skipped as well.
            GTEST_SKIP() << "the file system of " << dir.path() << " refuses user extended attributes";
        }
        // No fake is passed, so the layer uses its own access to the file system.
        const common::ExtendedAttributesParamsReader layer(kAttribute, target);
        EXPECT_EQ(layer.getValue("WorkFolder", ""), "/tmp/x") << target;
        EXPECT_EQ(layer.getValue("Offline", ""), "1") << target;
    }
    // Another attribute name is another layer.
    const common::ExtendedAttributesParamsReader other("com.kelvoro.corvid.params", bundle);
    EXPECT_TRUE(other.getKeys().empty());
}

}  // namespace
