/*
 * JSON files are written to a temporary folder and read back, to pin down which of three results
 * each gives: Read, Broken or Missing. The cases sit on both sides of the depth limit and far
 * beyond it.
 */
#include "macos/FileContent.h"

#include "support/NestedJson.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using macos::JsonObjectFile;

// Settings and state files come from outside the program: nesting is
// followed only to a fixed depth, and deeper files read as broken.
TEST(FileContent, JsonObjectFilesAreReadToAFixedDepth) {
    // The enclosing object counts as a level too: 511 arrays inside it make 512, the deepest
    // accepted, and 512 make 513.
    const std::string within = "{\"a\":" + testsupport::nestedArrays(511) + "}";
    const std::string beyond = "{\"a\":" + testsupport::nestedArrays(512) + "}";
    const struct {
        const char* name;
        std::string content;
        JsonObjectFile expected;
    } cases[] = {
        {"512 levels", within, JsonObjectFile::Read},
        {"513 levels", beyond, JsonObjectFile::Broken},
        {"nested objects beyond any stack", testsupport::nestedObjects(testsupport::kOverflowingDepth),
         JsonObjectFile::Broken},
        {"nested arrays beyond any stack", testsupport::nestedArrays(testsupport::kOverflowingDepth),
         JsonObjectFile::Broken},
        {"cut short", "{\"a\":[[[", JsonObjectFile::Broken},
    };
    testsupport::TempDir dir;
    for (const auto& c : cases) {
        rapidjson::Document document;
        EXPECT_EQ(macos::readJsonObjectFile(dir.write("settings.json", c.content), document), c.expected) << c.name;
    }
    // An absent file has its own result, so callers can tell it from a damaged one.
    rapidjson::Document document;
    EXPECT_EQ(macos::readJsonObjectFile(dir.file("absent.json"), document), JsonObjectFile::Missing);
}

}  // namespace
