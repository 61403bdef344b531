#include "common/params/JsonFileParams.h"

#include "support/Subprocess.h"
#include "support/FileFacts.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>

namespace {

using testsupport::readFile;

std::string fileWithOneMember(const std::string& value) {
    return "{\n    \"V\": " + value + "\n}\n";
}

TEST(JsonFileParams, ReadsMembersAsText) {
    testsupport::TempDir dir;
    dir.write("params.json",
              R"({"Port":8080,"On":true,"Off":false,"Ratio":0.5,"Sub":{"a":1,"b":[true,null]},"Null":null,)"
              R"("Long":1234567.5,"Neg":-5,"Huge":18446744073709551615,"Big64":-9000000000,"E":1e20,)"
              R"("Three":3.0,"Str":"text","Empty":""})");
    const common::JsonFileParams file(dir.file("params.json"), true);
    const struct {
        const char* key;
        const char* expected;
    } cases[] = {
        {"Port", "8080"},
        {"On", "true"},
        {"Off", "false"},
        {"Ratio", "0.5"},
        {"Sub", "{\n    \"a\": 1,\n    \"b\": [\n        true,\n        null\n    ]\n}"},
        {"Null", "(null)"},
        {"Long", "1.23457e+06"},
        {"Neg", "-5"},
        {"Huge", "18446744073709551615"},
        {"Big64", "-9000000000"},
        {"E", "1e+20"},
        {"Three", "3"},
        {"Str", "text"},
        {"Empty", ""},
        {"port", "default"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(file.getValue(c.key, "default"), c.expected) << c.key;
    }
    EXPECT_TRUE(file.hasValue("Empty"));
    EXPECT_FALSE(file.hasValue("port"));
    EXPECT_EQ(file.getKeys().size(), 14u);
}

TEST(JsonFileParams, StoresNumbersAsNumbersAndEverythingElseAsStrings) {
    const struct {
        const char* text;
        const char* written;   // the member's value in the file
        const char* readBack;  // getValue afterwards
    } cases[] = {
        {"12", "12", "12"},
        {"-3", "-3", "-3"},
        {"1.5", "1.5", "1.5"},
        {"007", "7", "7"},
        {"+5", "5", "5"},
        {"true", "\"true\"", "true"},
        {" 5", "\" 5\"", " 5"},
        {"5 ", "\"5 \"", "5 "},
        {"", "\"\"", ""},
        {"nan", "\"nan\"", "nan"},
        {"Infinity", "\"Infinity\"", "Infinity"},
        {"1e400", "\"1e400\"", "1e400"},
        {"1e", "\"1e\"", "1e"},
        {"0x10", "\"0x10\"", "0x10"},
        {"9223372036854775808", "9223372036854776000.0", "9.22337e+18"},
        {"1234567.5", "1234567.5", "1.23457e+06"},
        {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\"", "say \"hi\"\\"},
    };
    for (const auto& c : cases) {
        testsupport::TempDir dir;
        common::JsonFileParams file(dir.file("params.json"), false);
        EXPECT_TRUE(file.setValue("V", c.text)) << c.text;
        EXPECT_EQ(readFile(dir.file("params.json")), fileWithOneMember(c.written)) << c.text;
        EXPECT_EQ(file.getValue("V", "default"), c.readBack) << c.text;
        // Whatever was written, the file stays valid JSON.
        rapidjson::Document check;
        check.Parse(readFile(dir.file("params.json")).c_str());
        EXPECT_FALSE(check.HasParseError()) << c.text;
    }
}

// A double the file holds keeps its value when the file is saved and read
// again: every number is read at full precision, so the shortest text the
// writer gives for it reads back as the very same double.
TEST(JsonFileParams, NumbersKeepTheirValueThroughASaveAndReopen) {
    for (const char* text : {"3.000735e30", "0.1", "2.2250738585072014e-308", "5e-324", "1.7976931348623157e308",
                             "123456789.12345678", "9007199254740993.0", "0e50"}) {
        testsupport::TempDir dir;
        const std::string path = dir.write("params.json", fileWithOneMember(text));
        const std::string firstRead = common::JsonFileParams(path, true).getValue("V", "");
        ASSERT_TRUE(common::JsonFileParams(path, false).setValue("Other", "1")) << text;

        rapidjson::Document saved;
        saved.Parse<rapidjson::kParseFullPrecisionFlag>(readFile(path).c_str());
        ASSERT_TRUE(saved.IsObject() && saved.HasMember("V") && saved["V"].IsDouble()) << readFile(path);
        EXPECT_EQ(saved["V"].GetDouble(), std::strtod(text, nullptr)) << text << " saved as " << readFile(path);
        EXPECT_EQ(common::JsonFileParams(path, true).getValue("V", ""), firstRead) << text;
    }
    testsupport::TempDir dir;
    EXPECT_EQ(common::JsonFileParams(dir.write("params.json", fileWithOneMember("3.000735e30")), true).getValue("V", ""),
              "3.00074e+30");
}

TEST(JsonFileParams, KeepsTheOrderOfMembers) {
    testsupport::TempDir dir;
    dir.write("params.json", R"({"WorkFolder":"/tmp/x","Count":1,"Last":"z"})");
    common::JsonFileParams file(dir.file("params.json"), false);
    EXPECT_TRUE(file.setValue("Count", "text now"));
    EXPECT_TRUE(file.setValue("Added", "2"));
    EXPECT_EQ(readFile(dir.file("params.json")),
              "{\n"
              "    \"WorkFolder\": \"/tmp/x\",\n"
              "    \"Count\": \"text now\",\n"
              "    \"Last\": \"z\",\n"
              "    \"Added\": 2\n"
              "}\n");
    EXPECT_TRUE(file.removeValue("Count"));
    EXPECT_EQ(readFile(dir.file("params.json")),
              "{\n"
              "    \"WorkFolder\": \"/tmp/x\",\n"
              "    \"Last\": \"z\",\n"
              "    \"Added\": 2\n"
              "}\n");
    EXPECT_EQ(file.getKeys(), (std::set<std::string>{"Added", "Last", "WorkFolder"}));
}

TEST(JsonFileParams, LoadsWhateverIsThereAndStartsEmptyOtherwise) {
    const struct {
        const char* name;
        const char* content;  // nullptr: no file
        std::set<std::string> keys;
    } cases[] = {
        {"byte order mark", "\xEF\xBB\xBF{\"A\":1}", {"A"}},
        {"missing", nullptr, {}},
        {"empty", "", {}},
        {"array", "[1,2]", {}},
        {"broken", "{\"A\":", {}},
        {"trailing comma", "{\"A\":1,}", {}},
        {"two roots", "{\"A\":1} {}", {}},
        {"blanks around", "\n  {\"A\":1}\n\n", {"A"}},
    };
    for (const auto& c : cases) {
        testsupport::TempDir dir;
        if (c.content != nullptr) {
            dir.write("params.json", c.content);
        }
        common::JsonFileParams file(dir.file("params.json"), false);
        EXPECT_EQ(file.getKeys(), c.keys) << c.name;
        // The first write replaces whatever could not be read with an object.
        EXPECT_TRUE(file.setValue("B", "x")) << c.name;
        EXPECT_EQ(readFile(dir.file("params.json")),
                  c.keys.empty() ? "{\n    \"B\": \"x\"\n}\n" : "{\n    \"A\": " + file.getValue("A", "") + ",\n    \"B\": \"x\"\n}\n")
            << c.name;
    }
}

TEST(JsonFileParams, ReadOnlyRefusesWritesButNotRemovals) {
    testsupport::TempDir dir;
    const std::string path = dir.write("mandatory.json", R"({"A":"1","B":"2"})");
    common::JsonFileParams file(path, true);
    EXPECT_TRUE(file.isReadOnly());
    EXPECT_FALSE(file.setValue("A", "changed"));
    EXPECT_EQ(readFile(path), R"({"A":"1","B":"2"})");
    EXPECT_FALSE(file.removeValue("Missing"));
    EXPECT_EQ(readFile(path), R"({"A":"1","B":"2"})");
    EXPECT_TRUE(file.removeValue("A"));
    EXPECT_EQ(readFile(path), "{\n    \"B\": \"2\"\n}\n");
}

// Another process with a layer over the same file, driven line by line.
class OtherProcessLayer {
public:
    explicit OtherProcessLayer(const std::string& path)
        : _process({std::string(QUILLON_BIN_DIR) + "/params_probe", "layer", path}, {}, true) {
        EXPECT_EQ(_process.readLine(std::chrono::seconds(10)), std::optional<std::string>("opened"));
    }
    bool set(const std::string& key, const std::string& value) {
        _process.writeInput("set " + key + " " + value + "\n");
        return _process.readLine(std::chrono::seconds(10)) == std::optional<std::string>("set 1");
    }
    std::string get(const std::string& key) {
        _process.writeInput("get " + key + "\n");
        const auto line = _process.readLine(std::chrono::seconds(10));
        return line && line->rfind("value ", 0) == 0 ? line->substr(6) : "<no answer>";
    }

private:
    testsupport::Subprocess _process;
};

// Two processes share a file, each with a layer made before the other
// wrote: whoever writes first, each sees the other's value and the file
// keeps both.
TEST(JsonFileParams, TwoProcessesWritingDifferentKeysBothKeepTheirs) {
    for (const bool oursFirst : {true, false}) {
        testsupport::TempDir dir;
        const std::string path = dir.write("params.json", "{\"Kept\": \"k\"}");
        common::JsonFileParams ours(path, false);
        OtherProcessLayer theirs(path);
        ASSERT_EQ(ours.getValue("Kept", ""), "k");
        if (oursFirst) {
            EXPECT_TRUE(ours.setValue("Ours", "o"));
            EXPECT_TRUE(theirs.set("Theirs", "t"));
        } else {
            EXPECT_TRUE(theirs.set("Theirs", "t"));
            EXPECT_TRUE(ours.setValue("Ours", "o"));
        }
        EXPECT_EQ(ours.getValue("Theirs", ""), "t") << oursFirst;
        EXPECT_EQ(theirs.get("Ours"), "o") << oursFirst;
        EXPECT_EQ(ours.getKeys(), (std::set<std::string>{"Kept", "Ours", "Theirs"})) << oursFirst;
        // A removal there is seen here, and a change here keeps it removed.
        EXPECT_TRUE(theirs.set("Theirs", "t2"));
        EXPECT_TRUE(ours.removeValue("Kept"));
        EXPECT_EQ(theirs.get("Kept"), "");
        EXPECT_EQ(readFile(path), oursFirst ? "{\n    \"Ours\": \"o\",\n    \"Theirs\": \"t2\"\n}\n"
                                            : "{\n    \"Theirs\": \"t2\",\n    \"Ours\": \"o\"\n}\n");
    }
}

// Writers in two processes and in this one, all at once and as fast as they
// can: every last value is there.
TEST(JsonFileParams, WritersAtTheSameTimeLoseNothing) {
    testsupport::TempDir dir;
    const std::string path = dir.file("params.json");
    const std::string probe = std::string(QUILLON_BIN_DIR) + "/params_probe";
    testsupport::Subprocess first({probe, "count", path, "First", "150"});
    testsupport::Subprocess second({probe, "count", path, "Second", "150"});
    common::JsonFileParams ours(path, false);
    for (int i = 1; i <= 150; ++i) {
        ASSERT_TRUE(ours.setValue("Ours", std::to_string(i)));
    }
    for (auto* writer : {&first, &second}) {
        const auto status = writer->wait(std::chrono::seconds(60));
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 0);
    }
    common::JsonFileParams reader(path, true);
    for (const char* key : {"First", "Second", "Ours"}) {
        EXPECT_EQ(reader.getValue(key, ""), "150") << key;
        EXPECT_EQ(ours.getValue(key, ""), "150") << key;
    }
}

// A writer that does not replace the file whole (a plain rewrite in place)
// may be caught half-way: the values read before stay until the file is
// whole again.
TEST(JsonFileParams, AFileCaughtHalfWrittenKeepsTheValuesReadBefore) {
    testsupport::TempDir dir;
    const std::string path = dir.write("params.json", "{\"A\": \"1\"}");
    common::JsonFileParams file(path, true);
    ASSERT_EQ(file.getValue("A", ""), "1");
    dir.write("params.json", "{\"A\": \"2\", \"B\"");
    EXPECT_EQ(file.getValue("A", ""), "1");
    dir.write("params.json", "{\"A\": \"2\", \"B\": \"3\"}");
    EXPECT_EQ(file.getValue("B", ""), "3");
    std::filesystem::remove(path);
    EXPECT_FALSE(file.hasValue("A"));
}

TEST(JsonFileParams, AnEmptyPathNeverSaves) {
    common::JsonFileParams file("", false);
    EXPECT_FALSE(file.setValue("A", "1"));
    EXPECT_EQ(file.getValue("A", ""), "1");  // memory keeps the change
}

std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A write that fails half-way (here: the file-size limit, as a full disk
// would) leaves the old file as it was and no temporary file behind.
TEST(JsonFileParams, AFailedRewriteLeavesTheOldFile) {
    testsupport::TempDir dir;
    const std::string path = dir.write("params.json", "{\n    \"Encrypted\": \"keep me\"\n}\n");
    common::JsonFileParams file(path, false);

    struct rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = previous;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = file.setValue("Block", std::string(10000, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(readFile(path), "{\n    \"Encrypted\": \"keep me\"\n}\n");
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"params.json"});
}

// Whole when it parses and its block is made of one number only; the
// version is that number.
::testing::AssertionResult isWholeVersion(const std::string& content, std::string* version = nullptr) {
    rapidjson::Document document;
    document.Parse(content.c_str());
    if (document.HasParseError() || !document.IsObject() || !document.HasMember("Block") ||
        !document["Block"].IsString()) {
        return ::testing::AssertionFailure() << "not a parameter file: " << content.substr(0, 80);
    }
    const std::string block = document["Block"].GetString();
    const std::string piece = block.substr(0, block.find(';') + 1);
    for (std::size_t at = 0; at + piece.size() <= block.size(); at += piece.size()) {
        if (block.compare(at, piece.size(), piece) != 0) {
            return ::testing::AssertionFailure() << "torn at " << at;
        }
    }
    if (version != nullptr) {
        *version = piece;
    }
    return ::testing::AssertionSuccess();
}

// Another process rewrites the file as fast as it can: a reader never sees a
// part of a version, and a kill at any moment leaves a whole one. Each round
// reads until it has seen the file rewritten, so it cannot pass without
// having looked at a rewrite.
TEST(JsonFileParams, ARewriteIsNeverSeenHalfDone) {
    for (int round = 0; round < 5; ++round) {
        testsupport::TempDir dir;
        const std::string path = dir.file("params.json");
        testsupport::Subprocess writer({std::string(QUILLON_BIN_DIR) + "/params_probe", "rewrite", path});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (readFile(path).empty()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the writer never wrote";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20 + 20 * round);
        std::set<std::string> versions;
        int reads = 0;
        while (std::chrono::steady_clock::now() < until || versions.size() < 2) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "saw only " << versions.size() << " version(s)";
            std::string version;
            ASSERT_TRUE(isWholeVersion(readFile(path), &version)) << "read " << reads << " of round " << round;
            versions.insert(version);
            ++reads;
        }
        writer.kill(SIGKILL);
        ASSERT_TRUE(writer.wait(std::chrono::seconds(10)));
        ASSERT_TRUE(isWholeVersion(readFile(path))) << "after the kill in round " << round;
    }
}

// Parameter files hold tokens and key material: whatever the file-creation
// mask and whatever mode an older file had, what is written is private, and
// a link stays a link.
TEST(JsonFileParams, WrittenFilesArePrivateAndLinksStayLinks) {
    testsupport::TempDir dir;
    const mode_t previousMask = ::umask(022);
    const std::string path = dir.write("params.json", "{}");
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    const std::string link = dir.file("link.json");
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);

    common::JsonFileParams file(link, false);
    EXPECT_TRUE(file.setValue("DeviceToken", "secret"));
    common::JsonFileParams created(dir.file("new.json"), false);
    EXPECT_TRUE(created.setValue("Salt", "0123456789abcdef"));
    ::umask(previousMask);

    EXPECT_EQ(testsupport::fileMode(path), 0600u);
    EXPECT_EQ(testsupport::fileMode(dir.file("new.json")), 0600u);
    struct stat status {};
    ASSERT_EQ(::lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(readFile(path), "{\n    \"DeviceToken\": \"secret\"\n}\n");
}

}  // namespace
