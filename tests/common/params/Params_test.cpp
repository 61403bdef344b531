/*
 * Exercises a stack of parameter layers ordered by priority, where a read takes the first
 * non-empty value from the top and a write goes to the writable file. The fixture builds a
 * five-layer stack from a fake attribute, a command line, two JSON files and a faked machine, and
 * its tests check lookup, writing, removal and the text dumps. The plain tests build smaller
 * stacks for typed conversion, read-only stacks, clashing priorities and saving values to a file.
 * Results are checked through the stack and also in the files on disk.
 */
#include "common/params/CommandLineParams.h"
#include "common/params/ComputerParams.h"
#include "common/params/ExtendedAttributesParamsReader.h"
#include "common/params/JsonFileParams.h"
#include "common/params/Params.h"

#include "support/ScopedSystemRoot.h"
#include "support/TempDir.h"
#include "support/macos/FakeExtendedAttributes.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

namespace {

using testsupport::readFile;

// Both constants are plain character arrays, so swapping them still compiles. The fake's set takes
// the bundle path first, while the reader's constructor takes the attribute name first.
const char kBundle[] = "/Applications/Quillon.app";
const char kAttribute[] = "com.kelvoro.quillon";
const char kHostId[] = "55178f5b19ee1751af9b3f575cd89b6b";  // MD5 of the fixture's serial, C02XK1ABJG5J

// The stack of a service role: the bundle's attribute at 6, the command line
// at 4, the writable parameter file at 2, the machine at 1, the read-only
// "mandatory.json" at 0.
class ServiceStack : public testing::Test {
protected:
    // The inputs are put in place before the layers that use them are added. The system root is
    // already redirected by then, because scopedRoot is a member and is constructed before SetUp
    // runs.
    void SetUp() override {
        // The id starts with the serial named at kHostId, in lower case, followed by zeros. The
        // expected hash is that of the upper-case serial alone.
        root.write("etc/machine-id", "c02xk1abjg5j00000000000000000000\n");
        attributes->set(kBundle, kAttribute, R"({"Shared":"attribute","EmptyHigh":"","Count":3,"Flag":true})");
        dir.write("params.json", R"({"Shared":"file","OnlyFile":"file","lowercase":"file","EmptyHigh":"file"})");
        dir.write("mandatory.json", R"({"Shared":"mandatory","OnlyMandatory":"m","OnlyFile":"mandatory"})");
        // Taken before the layer on this file is built, so the later comparison would also notice
        // a change made merely by opening it.
        mandatoryBefore = readFile(dir.file("mandatory.json"));

        params.addLayer(std::make_unique<common::ExtendedAttributesParamsReader>(kAttribute, kBundle, attributes), 6);
        // The first element is the program's path and not an option. RegSvc is followed directly
        // by another option, and Level by a text that starts with a dash, so neither of them gets
        // a value of its own.
        params.addLayer(std::make_unique<common::CommandLineParams>(std::vector<std::string>{
                            "/Applications/Quillon.app/Contents/MacOS/Quillon", "-Shared", "command line",
                            "-EmptyHigh", "command line", "-WorkFolder", "/tmp/x", "-RegSvc", "-Level", "-5"}),
                        4);
        // The second argument is the read-only flag: false makes this file the target of writes,
        // while true below keeps mandatory.json unchanged.
        params.addLayer(std::make_unique<common::JsonFileParams>(dir.file("params.json"), false), 2);
        params.addLayer(std::make_unique<common::ComputerParams>(), 1);
        params.addLayer(std::make_unique<common::JsonFileParams>(dir.file("mandatory.json"), true), 0);
    }

    // Member order matters from here on. The root directory must exist before scopedRoot takes its
    // path, and destruction runs in reverse, so the layers in params go first and the root
    // directory goes last.
    testsupport::TempDir root;
    testsupport::ScopedSystemRoot scopedRoot{root.path()};
    testsupport::TempDir dir;
    // Shared with the reader in the stack, so a test can still inspect the recorded calls after
    // handing the fake over.
    std::shared_ptr<testsupport::FakeExtendedAttributes> attributes =
        std::make_shared<testsupport::FakeExtendedAttributes>();
    std::string mandatoryBefore;
    common::Params params;
};

TEST_F(ServiceStack, ReadsTheHighestNonEmptyValueWithEachLayersCaseRule) {
    // The fallback passed for these keys is "default", so a row expecting that word stands for a
    // miss and the other rows prove that a layer answered.
    const struct {
        const char* key;
        const char* expected;
    } cases[] = {
        {"Shared", "attribute"},            // every layer has it: the highest wins
        {"EmptyHigh", "command line"},      // an empty value is passed over
        {"OnlyFile", "file"},               // the writable file before the mandatory one
        {"OnlyMandatory", "m"},             // the lowest layer still answers
        {"WORKFOLDER", "/tmp/x"},           // the command line ignores case
        {"workfolder", "/tmp/x"},
        {"regsvc", "1"},                    // a bare option means "1"
        {"level", "1"},                     // a value never begins with a dash...
        {"5", "1"},                         // ...so -5 is an option of its own
        {"lowercase", "file"},              // files match exactly...
        {"LowerCase", "default"},           // ...so another case misses
        {"onlyfile", "default"},
        {"HOSTID", kHostId},                // the machine layer ignores case
        {"Count", "3"},                     // attribute numbers read as text
        {"Flag", "true"},
        {"Missing", "default"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(params.getValue(c.key, "default"), c.expected) << c.key;
    }
    EXPECT_TRUE(params.hasValue("OnlyMandatory"));
    EXPECT_FALSE(params.hasValue("Missing"));
    // One writable layer is enough for the whole stack to count as writable, although four of the
    // five cannot be written.
    EXPECT_FALSE(params.isReadOnly());
}

TEST_F(ServiceStack, WritesReachOnlyTheWritableLayer) {
    // Success means that the value was stored, not that it is now visible: Shared still reads as
    // "attribute" from priority 6.
    EXPECT_TRUE(params.setValue("Shared", "new"));
    EXPECT_TRUE(params.setValue("Added", "42"));

    EXPECT_EQ(params.getValue("Shared", ""), "attribute");  // the higher read-only layers still win
    EXPECT_EQ(params.getValue("Added", ""), "42");
    // A replaced key keeps its place and a new one is appended. The text "42" turns into a number,
    // while "new" stays a quoted string.
    EXPECT_EQ(readFile(dir.file("params.json")),
              "{\n"
              "    \"Shared\": \"new\",\n"
              "    \"OnlyFile\": \"file\",\n"
              "    \"lowercase\": \"file\",\n"
              "    \"EmptyHigh\": \"file\",\n"
              "    \"Added\": 42\n"
              "}\n");
    EXPECT_EQ(readFile(dir.file("mandatory.json")), mandatoryBefore);
    EXPECT_EQ(attributes->calls.size(), 2u);  // read once at start (size, read), never written
}

TEST_F(ServiceStack, RemovalReachesEveryLayerButReportsTheLayersThatCannotRemove) {
    // A false result does not mean that nothing was removed. The layers able to drop the key have
    // done so, and the result reports that at least one could not.
    EXPECT_FALSE(params.removeValue("EmptyHigh"));
    // Gone from the command line and the file; the attribute keeps its empty value.
    EXPECT_FALSE(params.hasValue("EmptyHigh"));
    EXPECT_EQ(readFile(dir.file("params.json")).find("EmptyHigh"), std::string::npos);
}

TEST_F(ServiceStack, TheMaskedDumpHidesSecretsWhateverTheirCase) {
    // A separate stack is used so that the dump holds just these three layers. The fixture is
    // still needed for its directory and for the redirected system root behind the host id.
    common::Params stack;
    stack.addLayer(std::make_unique<common::CommandLineParams>(std::vector<std::string>{
                       "prog", "-PinCode", "123456", "-LogLevel", "3", "-salt", "0123456789abcdef"}),
                   4);
    dir.write("secrets.json", R"({"DeviceToken":"device-secret","Encrypted":"U2FsdA==","Other":"x"})");
    stack.addLayer(std::make_unique<common::JsonFileParams>(dir.file("secrets.json"), false), 2);
    // The host id is the secure store's pass phrase.
    stack.addLayer(std::make_unique<common::ComputerParams>(), 1);

    const std::string masked = stack.toMaskedString();
    // Layers are printed from the highest priority down and keys in sorted order, so LogLevel
    // comes before PinCode although it was given second. The lower-case "salt" is masked as well,
    // while LogLevel and Other stay readable.
    EXPECT_EQ(masked,
              "Param layer Id: 4\n"
              "LogLevel: 3\n"
              "PinCode: ***\n"
              "salt: ***\n"
              "Param layer Id: 2\n"
              "DeviceToken: ***\n"
              "Encrypted: ***\n"
              "Other: x\n"
              "Param layer Id: 1\n"
              "HostId: ***\n");
    // The unmasked dump has the same layout with the values in full, so its text does contain the
    // secrets.
    EXPECT_EQ(stack.toString(),
              "Param layer Id: 4\n"
              "LogLevel: 3\n"
              "PinCode: 123456\n"
              "salt: 0123456789abcdef\n"
              "Param layer Id: 2\n"
              "DeviceToken: device-secret\n"
              "Encrypted: U2FsdA==\n"
              "Other: x\n"
              "Param layer Id: 1\n"
              "HostId: " + std::string(kHostId) + "\n");
}

TEST(Params, TypedAccess) {
    testsupport::TempDir dir;
    dir.write("typed.json",
              R"({"One":1,"Zero":0,"Two":2,"True":true,"False":false,"TrueText":"TRUE","Yes":"yes",)"
              R"("Blank1":" 1","Empty":"","MinusOne":-1,"Letters":"abc","SevenX":"7x","Big":99999999999,)"
              R"("NegBig":-99999999999,"TwelveAbc":"12abc","Exp":"1e3","Fraction":2.5})");
    common::Params params;
    params.addLayer(std::make_unique<common::JsonFileParams>(dir.file("typed.json"), false), 2);

    // A text counts as true if it spells "true" in whatever case or starts with a non-zero number,
    // leading blanks allowed. Thus " 1" and -1 are true, while "yes" and "abc" are false.
    const struct {
        const char* key;
        bool expected;
    } booleans[] = {
        {"One", true},   {"Zero", false}, {"Two", true},       {"True", true},     {"False", false},
        {"TrueText", true}, {"Yes", false}, {"Blank1", true}, {"Letters", false}, {"MinusOne", true},
    };
    for (const auto& c : booleans) {
        // The default passed is the opposite of the expected result, so a conversion that fell
        // back to the default would fail the check.
        EXPECT_EQ(params.getValueAs<bool>(c.key, !c.expected), c.expected) << c.key;
    }
    // No value, or only an empty one: the default.
    EXPECT_TRUE(params.getValueAs<bool>("Empty", true));
    EXPECT_TRUE(params.getValueAs<bool>("Missing", true));

    // A negative number wraps around in an unsigned type, so -1 becomes 4294967295, the largest
    // 32-bit value.
    EXPECT_EQ(params.getValueAs<unsigned int>("MinusOne", 1), 4294967295u);
    // Text that is present but not numeric gives 0 and not the default of 1; the default is for
    // missing or empty values.
    EXPECT_EQ(params.getValueAs<unsigned int>("Letters", 1), 0u);
    EXPECT_EQ(params.getValueAs<unsigned int>("SevenX", 1), 7u);
    // Too large a number is clamped to the limit of the type. Plain truncation of 99999999999 to
    // 32 bits would give 1215752191 instead.
    EXPECT_EQ(params.getValueAs<unsigned int>("Big", 1), 4294967295u);
    EXPECT_EQ(params.getValueAs<unsigned long long>("MinusOne", 1), ~0ull);
    EXPECT_EQ(params.getValueAs<int>("Big", 1), INT_MAX);
    EXPECT_EQ(params.getValueAs<int>("NegBig", 1), INT_MIN);
    // Conversion stops at the first character that does not fit, so "12abc" yields 12.
    EXPECT_EQ(params.getValueAs<int>("TwelveAbc", 1), 12);
    EXPECT_EQ(params.getValueAs<int>("Empty", 5), 5);
    EXPECT_EQ(params.getValueAs<double>("Exp", 0), 1000.0);
    EXPECT_EQ(params.getValueAs<double>("Fraction", 0), 2.5);
    // valueAs converts the text it is given without looking up a key. Leading blanks are skipped
    // for numbers, and a string comes back unchanged.
    EXPECT_EQ(params.valueAs<long long>("  -42"), -42);
    EXPECT_EQ(params.valueAs<std::string>("a b"), "a b");

    // Booleans are stored as "1" and "0", not as the words true and false, and that is what a
    // plain getValue then returns.
    EXPECT_TRUE(params.setValueAs<bool>("Written", true));
    EXPECT_EQ(params.getValue("Written", ""), "1");
    EXPECT_TRUE(params.setValueAs<bool>("Written", false));
    EXPECT_EQ(params.getValue("Written", ""), "0");
    EXPECT_TRUE(params.setValueAs<unsigned int>("Count", 30));
    EXPECT_EQ(params.getValue("Count", ""), "30");
    // The line break right after 30 shows that the number has no quotes and that the new key is
    // the last member.
    EXPECT_NE(readFile(dir.file("typed.json")).find("\"Count\": 30\n"), std::string::npos);
}

TEST(Params, WithoutAWritableLayerNothingIsStored) {
    common::Params empty;
    EXPECT_TRUE(empty.isReadOnly());
    EXPECT_FALSE(empty.setValue("Key", "secret"));
    // Removing from a stack without layers succeeds, since no layer is there to refuse. Writing
    // fails in the same state, because it needs a layer that accepts the value.
    EXPECT_TRUE(empty.removeValue("Key"));
    EXPECT_EQ(empty.getValue("Key", "default"), "default");

    common::Params readOnly;
    readOnly.addLayer(std::make_unique<common::CommandLineParams>(std::vector<std::string>{"prog", "-Key", "v"}), 4);
    EXPECT_TRUE(readOnly.isReadOnly());
    EXPECT_FALSE(readOnly.setValue("Key", "other"));
    // The refused write left the old value in place; the lower-case key finds it because the
    // command line layer ignores case.
    EXPECT_EQ(readOnly.getValue("key", ""), "v");
}

TEST(Params, ALayerAtATakenPriorityIsRefused) {
    common::Params params;
    params.addLayer(std::make_unique<common::CommandLineParams>(std::vector<std::string>{"prog", "-Key", "first"}), 2);
    // The refusal gives the caller no result to check, so the test looks at which value survives.
    // The dump below shows a single layer at priority 2.
    params.addLayer(std::make_unique<common::CommandLineParams>(std::vector<std::string>{"prog", "-Key", "second"}), 2);
    EXPECT_EQ(params.getValue("Key", ""), "first");
    EXPECT_EQ(params.toString(), "Param layer Id: 2\nKey: first\n");
}

TEST(Params, PersistsTheVisibleValues) {
    testsupport::TempDir dir;
    dir.write("params.json", R"({"WorkFolder":"/w","NoDel":"file"})");
    common::Params params;
    // NoDel is set here and also in the file with a different value, to show which of the two each
    // kind of saving picks.
    params.addLayer(std::make_unique<common::CommandLineParams>(
                        std::vector<std::string>{"prog", "-regsvc", "-LogLevel", "3", "-NoDel", "1"}),
                    4);
    params.addLayer(std::make_unique<common::JsonFileParams>(dir.file("params.json"), false), 2);

    // The command line's keys go in as they were spelt; the exclusion ignores
    // case.
    params.persistAllParametersToFile(dir.file("mandatory.json"), {"RegSvc"});
    // A key found in several layers is written once, with the value a lookup would return: NoDel
    // is 1 from the command line and not "file". The keys of both layers are merged in sorted
    // order.
    EXPECT_EQ(readFile(dir.file("mandatory.json")),
              "{\n"
              "    \"LogLevel\": 3,\n"
              "    \"NoDel\": 1,\n"
              "    \"WorkFolder\": \"/w\"\n"
              "}\n");

    // A value given on the command line is copied into the writable file.
    params.persistArguments({"LogLevel", "Absent"});
    EXPECT_EQ(readFile(dir.file("params.json")),
              "{\n"
              "    \"WorkFolder\": \"/w\",\n"
              "    \"NoDel\": \"file\",\n"
              "    \"LogLevel\": 3\n"
              "}\n");
}

}  // namespace
