/*
 * Captures the log at Trace level while parameter layers are built, read and written, then checks
 * the recorded lines by level, text and count. The three tests share a shape: an inner block holds
 * the layers, so they are destroyed before the capture is stopped, and the sink is examined after
 * that. Between them they cover the masking of secrets, the reasons given when a layer ends up
 * empty, and the refusal of input nested too deeply.
 */
#include "common/params/CommandLineParams.h"
#include "common/params/ExtendedAttributesParamsReader.h"
#include "common/params/JsonFileParams.h"
#include "common/params/Params.h"

#include "support/LogCount.h"
#include "support/NestedJson.h"
#include "support/TempDir.h"
#include "support/macos/FakeExtendedAttributes.h"

#include <gtest/gtest.h>

namespace {

using Level = common::ILogger::Level;

TEST(ParamsLogging, SecretsReachTheLogOnlyMasked) {
    testsupport::LogCapture capture(Level::Trace);
    testsupport::TempDir dir;
    {
        common::Params empty;
        // With no layer at all the write fails, and the failure is logged with the key in clear
        // and the value masked.
        EXPECT_FALSE(empty.setValue("DeviceToken", "tok-secret-1"));

        common::JsonFileParams file(dir.file("params.json"), false);
        // The value holds a brace and a quote before "tail", so masking that took either one for
        // the end of the value would leave "tail" in the log. The loop at the end of the test
        // looks for that remnant.
        EXPECT_TRUE(file.setValue("CompanyToken", "tok-secret-2}\"tail"));

        auto attributes = std::make_shared<testsupport::FakeExtendedAttributes>();
        // The text after the closing brace makes the first parse fail, which is what puts the
        // attribute string into a warning. The object in front of it is still recovered, so
        // PinCode can be read below.
        attributes->set("/Quillon.app", "com.kelvoro.quillon", R"({"PinCode":"tok-secret-3"} trailing)");
        const common::ExtendedAttributesParamsReader layer("com.kelvoro.quillon", "/Quillon.app", attributes);
        EXPECT_EQ(layer.getValue("PinCode", ""), "tok-secret-3");
    }
    // Stopping comes after the inner block, so whatever the layers log up to their destruction is
    // part of the capture.
    capture.stop();
    const auto& sink = capture.sink();
    EXPECT_EQ(testsupport::countLogged(sink, Level::Debug, "No Writable layer found, could not set value: DeviceToken: ***"), 1u);
    EXPECT_EQ(testsupport::countLogged(sink, Level::Debug, "Value added successfully: CompanyToken, ***"), 1u);
    EXPECT_EQ(testsupport::countLogged(sink, Level::Info, "Extend attributes: ***"), 1u);
    EXPECT_EQ(testsupport::countLogged(sink, Level::Warning,
                                       "Parse error occured from extended attributes. Error message: The document root "
                                       "must not be followed by other values. Attributes string: ***, "),
              1u);
    // The counts above prove that the expected lines exist; this sweep over the recorded messages
    // proves that no other line, at whatever level, carries a piece of a secret.
    for (const std::string& message : sink.messages()) {
        EXPECT_EQ(message.find("tok-secret"), std::string::npos) << message;
        EXPECT_EQ(message.find("tail"), std::string::npos) << message;
    }
}

TEST(ParamsLogging, SaysWhyALayerIsEmpty) {
    testsupport::LogCapture capture(Level::Trace);
    testsupport::TempDir dir;
    const std::string missing = dir.file("missing.json");
    {
        // A missing read-only file accounts for the first four expected messages: it does not
        // exist, it is opened, its content parses as an empty document, and an empty object takes
        // its place.
        const common::JsonFileParams file(missing, true);
        auto attributes = std::make_shared<testsupport::FakeExtendedAttributes>();
        // This reader must be built before the attribute is set, because it has to find a length
        // of 0. Built later, it would parse the broken text as well, and the parse warning would
        // be counted twice.
        const common::ExtendedAttributesParamsReader absent("com.kelvoro.quillon", "/Quillon.app", attributes);
        // Both parse attempts fail here. The trailing text spoils the first, and the error
        // expected from the second is the one that {"O":{"x":1} alone would give, with the inner
        // brace closed and the outer one not.
        attributes->set("/Quillon.app", "com.kelvoro.quillon", R"({"O":{"x":1}}tail)");
        const common::ExtendedAttributesParamsReader broken("com.kelvoro.quillon", "/Quillon.app", attributes);
        common::Params params;
        params.addLayer(std::make_unique<common::CommandLineParams>(std::vector<std::string>{"prog"}), 2);
        // The same priority a second time: the layer is dropped with a warning instead of
        // replacing the first.
        params.addLayer(std::make_unique<common::CommandLineParams>(std::vector<std::string>{"prog"}), 2);
    }
    capture.stop();
    const auto& sink = capture.sink();
    const struct {
        Level level;
        std::string message;
    } expected[] = {
        {Level::Info, "The input file does not exist. Filename: " + missing},
        {Level::Debug, "Opening input file in read-only mode: " + missing},
        {Level::Warning, "Parse error occured in file " + missing + ", error message: The document is empty."},
        {Level::Debug, "The parsed json is not an object, setting it as an object. Filename: " + missing},
        {Level::Warning, "Get extend attributes for length failed. Length is 0"},
        {Level::Warning, "Parse error occured again from extended attributes. Error message: Missing a comma or '}' "
                         "after an object member. Attributes string: ***"},
        {Level::Warning, "New layer not added, as a layer already exists with priority 2"},
    };
    // A count of exactly 1 catches a message that is missing as well as one that is repeated.
    for (const auto& line : expected) {
        EXPECT_EQ(testsupport::countLogged(sink, line.level, line.message), 1u) << line.message;
    }
}

// A file or attribute nested too deeply for a reader that recurses is
// refused with a clear error; the stack's other layers go on serving.
TEST(ParamsLogging, NestingTooDeepIsRefusedAndTheOtherLayersServe) {
    testsupport::LogCapture capture(Level::Trace);
    testsupport::TempDir dir;
    // The file has to be on disk before the layer is built below, since the refusal is expected
    // from loading it.
    const std::string deepFile = dir.write("params.json", testsupport::nestedObjects(testsupport::kOverflowingDepth));
    {
        auto attributes = std::make_shared<testsupport::FakeExtendedAttributes>();
        attributes->set("/Quillon.app", "com.kelvoro.quillon",
                        testsupport::nestedObjects(testsupport::kOverflowingDepth));
        common::Params params;
        params.addLayer(std::make_unique<common::JsonFileParams>(deepFile, false), 1);
        params.addLayer(
            std::make_unique<common::ExtendedAttributesParamsReader>("com.kelvoro.quillon", "/Quillon.app", attributes),
            2);
        // The healthy layer is added after the two refused ones, so reading Kept shows that their
        // failure neither threw nor stopped the stack from being filled.
        params.addLayer(std::make_unique<common::CommandLineParams>(std::vector<std::string>{"prog", "-Kept", "yes"}),
                        3);
        EXPECT_EQ(params.getValue("Kept", ""), "yes");
        // No layer supplies this key, so the lookup passes the two refused layers and ends at the
        // default.
        EXPECT_EQ(params.getValue("a", "none"), "none");
        // The file layer starts empty and its first write replaces the file.
        EXPECT_TRUE(params.setValue("Written", "1"));
        // The text "1" is written as a JSON number, without quotes, and nothing of the deep
        // document survives in the file.
        EXPECT_EQ(testsupport::readFile(deepFile), "{\n    \"Written\": 1\n}\n");
    }
    capture.stop();
    const auto& sink = capture.sink();
    const std::string tooDeep = "The document nests arrays and objects too deeply.";
    EXPECT_EQ(testsupport::countLogged(sink, Level::Warning,
                                       "Parse error occured in file " + deepFile + ", error message: " + tooDeep),
              1u);
    // The attribute is longer than a log message may be, so the cut ends
    // inside its masked text.
    EXPECT_EQ(testsupport::countLogged(sink, Level::Warning,
                                       "Parse error occured from extended attributes. Error message: " + tooDeep +
                                           " Attributes string: ***"),
              1u);
    // The attribute gets a second attempt after a failed parse, as in the tests above, and that
    // attempt must be refused for depth too. The file is expected to give just one such warning.
    EXPECT_EQ(testsupport::countLogged(sink, Level::Warning,
                                       "Parse error occured again from extended attributes. Error message: " +
                                           tooDeep + " Attributes string: ***"),
              1u);
}

}  // namespace
