// The logger process's own log: the file line and the batch record, which
// files start-up continues, counts and removes, renewal during the run, the
// level filter, and no file at all without a log folder.
#include "loggerprocess/MessageHandler.h"

#include "support/FileFacts.h"
#include "support/OtherUser.h"
#include "support/TempDir.h"
#include "support/macos/ScopedSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonObject>
#include <QLoggingCategory>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using loggerprocess::MessageHandler;

// The name reappears in the last bracket of the file line and as the record's "facility".
Q_LOGGING_CATEGORY(lcSocketServer, "LocalSocketServer")

class MessageHandlerTest : public testing::Test {
protected:
    // Level and adding switch are static in MessageHandler and outlive a test, so they are set to
    // known values here and put back in the destructor.
    MessageHandlerTest() : _main(folder.file("app/LoggerProcess")) {
        MessageHandler::setLogLevel(2);
        MessageHandler::enableAddingLogsIntoRequests(true);
    }
    ~MessageHandlerTest() override {
        // Runs before the members are destroyed, so no message can reach the handler while the
        // folder and the batch are being taken down.
        qInstallMessageHandler(nullptr);
        MessageHandler::setLogLevel(2);
        MessageHandler::enableAddingLogsIntoRequests(true);
    }

    // The folder "appdata" beside the executable that _main sets. It need not exist yet: start-up
    // makes it, or lay() does.
    std::string logFolder() const { return folder.file("app/appdata"); }

    // Start-up over the log folder as it is, with the batch handed over.
    void start() {
        // Installing the handler is what looks through the log folder, so a test has to lay out
        // its files before calling start().
        MessageHandler::setCustomMessageHandler(QStringLiteral("Solvane"));
        MessageHandler::setLogCollector(batch, batchMutex);
    }

    // The names of the folder's entries.
    std::set<std::string> entries() const {
        std::set<std::string> names;
        // Throws if the folder is missing, so call it only after start() or after something was
        // laid out.
        for (const auto& entry : fs::directory_iterator(logFolder())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
    // The process's files made since start-up (names not laid out by the test).
    std::vector<std::string> newFiles(const std::set<std::string>& laidOut) const {
        // With an empty set this returns everything in the folder. The names come sorted, as
        // entries() is a set.
        std::vector<std::string> made;
        for (const std::string& name : entries()) {
            if (laidOut.count(name) == 0) {
                made.push_back(name);
            }
        }
        return made;
    }
    // A file of `size` bytes, modified `age` minutes ago.
    std::string lay(const std::string& name, std::uintmax_t size, int age) const {
        const std::string path = logFolder() + "/" + name;
        fs::create_directories(logFolder());
        // The unnamed stream closes at the end of this statement. The bytes are on disk before the
        // time is set, so no late write can make the file look new again.
        std::ofstream(path) << std::string(size, 'x');
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(age));
        return path;
    }

    // Declared before _main, whose initializer takes a path from it, and therefore also destroyed
    // after it.
    testsupport::TempDir folder;
    // The test plays the collector's part as owner of the array and its mutex, which lets it read
    // the records directly and, in the last test, release them.
    std::shared_ptr<QJsonArray> batch = std::make_shared<QJsonArray>();
    std::shared_ptr<std::mutex> batchMutex = std::make_shared<std::mutex>();

private:
    // Keeps the executable path pointed into the temporary folder for the life of the fixture.
    testsupport::ScopedMainExecutable _main;
};

TEST_F(MessageHandlerTest, WritesTheLineInUtf8AndAddsTheRecordToTheBatch) {
    start();
    EXPECT_EQ(testsupport::fileMode(logFolder()), 0755u) << "the log folder is not writable by others";
    qCInfo(lcSocketServer) << "Socket server is listening.";
    // Logged without a category, which Qt calls "default". The file line prints that name, while
    // the record leaves "facility" empty. The umlaut and the sharp s check the encoding.
    qWarning().noquote() << "ohne Kategorie: Grüße";

    const std::vector<std::string> files = newFiles({});
    ASSERT_EQ(files.size(), 1u);
    // Prefix, date, time and milliseconds, for example
    // SolvaneLoggerProcess_20240101__10_00_01_000.log.
    EXPECT_TRUE(std::regex_match(files[0], std::regex(R"(SolvaneLoggerProcess_\d{8}__\d\d_\d\d_\d\d_\d{3}\.log)")))
        << files[0];
    const std::vector<std::string> lines = testsupport::readLines(logFolder() + "/" + files[0]);
    const std::string pid = std::to_string(::getpid());
    ASSERT_EQ(lines.size(), 2u);
    const std::string time = R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\])";
    // regex_match must cover the whole line, so additional text before or after it fails too.
    EXPECT_TRUE(std::regex_match(
        lines[0], std::regex(time + R"(\[)" + pid + R"(\]\[Info\]\[LoggerProcess\]\[LocalSocketServer\]: )" +
                             R"(Socket server is listening\.)")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(
        lines[1],
        std::regex(time + R"(\[)" + pid + R"(\]\[Warning\]\[LoggerProcess\]\[default\]: ohne Kategorie: Grüße)")))
        << lines[1];

    ASSERT_EQ(batch->size(), 2);
    const QJsonObject first = batch->at(0).toObject();
    EXPECT_EQ(first.keys(), (QStringList{"app", "facility", "level", "message", "processId", "threadId", "time"}));
    EXPECT_EQ(first["app"].toString(), "LoggerProcess");
    EXPECT_EQ(first["facility"].toString(), "LocalSocketServer");
    EXPECT_EQ(first["level"].toString(), "Info");
    EXPECT_EQ(first["message"].toString(), "Socket server is listening.");
    EXPECT_EQ(first["processId"].toString().toStdString(), pid);
    EXPECT_TRUE(std::regex_match(first["threadId"].toString().toStdString(), std::regex("0x[0-9a-f]+")));
    // The record holds the time without brackets; they are added here so that the file line's
    // pattern can be used again.
    EXPECT_TRUE(std::regex_match("[" + first["time"].toString().toStdString() + "]", std::regex(time)));
    const QJsonObject second = batch->at(1).toObject();
    EXPECT_EQ(second["facility"].toString(), "") << "a message without a category has no facility";
    EXPECT_EQ(second["level"].toString(), "Warning");
    EXPECT_EQ(second["message"].toString(), QStringLiteral("ohne Kategorie: Grüße"));
}

// What start-up finds in the log folder: which file it continues (or none:
// a new one), which it removes, and what it leaves alone.
struct Entry {
    // The last three kinds are what start-up must leave alone although the name fits: a symbolic
    // link, a file with a foreign owner, and a hard link to a file elsewhere.
    enum Kind { File, Folder, LinkToOutside, OtherUsersFile, SecondName };
    std::string name;
    Kind kind;
    // Used for the two kinds of regular file; folders and links ignore it.
    std::uintmax_t size;
    // Decides which entry counts as newest. Links ignore it: they are created during the test and
    // so are newer than files laid with an age.
    int age;  // minutes
};

struct StartUpCase {
    const char* what;
    std::vector<Entry> entries;
    std::string continued;  // empty: a new file
    // Names that must be gone after start-up; every other entry laid out must still be there.
    std::set<std::string> removed;
};

void PrintTo(const StartUpCase& c, std::ostream* out) {
    *out << c.what;
}

class StartUpTest : public MessageHandlerTest, public testing::WithParamInterface<StartUpCase> {};

TEST_P(StartUpTest, ContinuesCountsAndRemovesOnlyTheProcesssOwnPlainFiles) {
    const StartUpCase& c = GetParam();
    const std::string outside = folder.write("outside/target.log", "target");
    std::set<std::string> laidOut;
    // Original lengths, used later to split the continued file into old bytes and added text.
    std::map<std::string, std::uintmax_t> sizes;
    for (const Entry& entry : c.entries) {
        laidOut.insert(entry.name);
        const std::string path = logFolder() + "/" + entry.name;
        switch (entry.kind) {
            case Entry::File:
            case Entry::OtherUsersFile:
                lay(entry.name, entry.size, entry.age);
                if (entry.kind == Entry::OtherUsersFile) {
                    // Giving a file to another user needs superuser rights, so without them the
                    // test ends here.
                    ASSERT_EQ(::chown(path.c_str(), testsupport::kOtherUserId, testsupport::kOtherUserId), 0);
                }
                sizes[entry.name] = entry.size;
                break;
            case Entry::Folder:
                fs::create_directories(path);
                // Set after creation, because making the folder gives it the current time.
                fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(entry.age));
                break;
            case Entry::LinkToOutside:
                fs::create_directories(logFolder());
                fs::create_symlink(outside, path);
                break;
            case Entry::SecondName:
                fs::create_directories(logFolder());
                // A hard link shares content and modification time with the target written just
                // above, so it is the newest entry and looks like a regular file, except for its
                // link count of two.
                fs::create_hard_link(outside, path);
                break;
        }
    }

    start();
    // The line serves as a marker: the file that holds it is the one start-up chose.
    qInfo() << "first line";

    std::set<std::string> expected = laidOut;
    for (const std::string& name : c.removed) {
        expected.erase(name);
    }
    const std::vector<std::string> made = newFiles(laidOut);
    // New files are taken out first, so what remains can be compared with the laid-out names less
    // the removed ones.
    std::set<std::string> present = entries();
    for (const std::string& name : made) {
        present.erase(name);
    }
    EXPECT_EQ(present, expected) << c.what;
    if (c.continued.empty()) {
        ASSERT_EQ(made.size(), 1u) << c.what;
        EXPECT_THAT(testsupport::readFile(logFolder() + "/" + made[0]), testing::HasSubstr("first line"));
    } else {
        EXPECT_TRUE(made.empty()) << c.what;
        const std::string content = testsupport::readFile(logFolder() + "/" + c.continued);
        // substr throws when the start lies past the end. The minimum turns a file that was cut
        // short into a failed expectation instead of an exception.
        const std::string added = content.substr(std::min<std::size_t>(sizes[c.continued], content.size()));
        EXPECT_EQ(content.substr(0, sizes[c.continued]), std::string(sizes[c.continued], 'x')) << c.what;
        EXPECT_THAT(added, testing::EndsWith(" first line\n")) << c.what;
        // Exactly one line was added, so start-up wrote nothing of its own into the file.
        EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << c.what;
    }
    EXPECT_EQ(testsupport::readFile(outside), "target") << "nothing reached through a link: " << c.what;
}

// Lacks the last digit of the seconds: kName + "1_000.log" gives 10:00:01.000. The cases number
// their files with that digit, while age and not name sets their order.
const std::string kName = "SolvaneLoggerProcess_20240101__10_00_0";

INSTANTIATE_TEST_SUITE_P(Folder, StartUpTest,
                         testing::Values(StartUpCase{"a newest file below 1 MiB is continued",
                                                     {{kName + "1_000.log", Entry::File, 10, 20},
                                                      {kName + "2_000.log", Entry::File, 1048575, 10}},
                                                     kName + "2_000.log",
                                                     {}},
                                         StartUpCase{"a newest file of 1 MiB is not",
                                                     {{kName + "1_000.log", Entry::File, 10, 20},
                                                      {kName + "2_000.log", Entry::File, 1048576, 10}},
                                                     "",
                                                     {}},
                                         StartUpCase{"seven files are cut to the five newest",
                                                     {{kName + "1_000.log", Entry::File, 1, 70},
                                                      {kName + "2_000.log", Entry::File, 1, 60},
                                                      {kName + "3_000.log", Entry::File, 1, 50},
                                                      {kName + "4_000.log", Entry::File, 1, 40},
                                                      {kName + "5_000.log", Entry::File, 1, 30},
                                                      {kName + "6_000.log", Entry::File, 1, 20},
                                                      {"OtherLoggerProcess.txt", Entry::File, 1, 10},
                                                      {"unrelated.log", Entry::File, 1, 90}},
                                                     "OtherLoggerProcess.txt",
                                                     {kName + "1_000.log", kName + "2_000.log"}},
                                         StartUpCase{"the crash-report folder is never continued, counted or removed",
                                                     {{"LoggerProcessCrashReportDB", Entry::Folder, 0, 1},
                                                      {kName + "1_000.log", Entry::File, 1, 50},
                                                      {kName + "2_000.log", Entry::File, 1, 40},
                                                      {kName + "3_000.log", Entry::File, 1, 30},
                                                      {kName + "4_000.log", Entry::File, 1, 20},
                                                      {kName + "5_000.log", Entry::File, 1, 10}},
                                                     kName + "5_000.log",
                                                     {}},
                                         StartUpCase{"a newest symbolic link is not followed",
                                                     {{kName + "1_000.log", Entry::File, 1048576, 10},
                                                      {kName + "9_000.log", Entry::LinkToOutside, 0, 0}},
                                                     "",
                                                     {}},
                                         StartUpCase{"a newest second name of another file is not written",
                                                     {{kName + "9_000.log", Entry::SecondName, 0, 0}},
                                                     "",
                                                     {}},
                                         StartUpCase{"another user's files are neither continued nor removed",
                                                     {{kName + "1_000.log", Entry::OtherUsersFile, 1, 70},
                                                      {kName + "2_000.log", Entry::OtherUsersFile, 1, 60},
                                                      {kName + "3_000.log", Entry::File, 1, 50},
                                                      {kName + "4_000.log", Entry::File, 1, 40},
                                                      {kName + "5_000.log", Entry::File, 1, 30},
                                                      {kName + "6_000.log", Entry::File, 1, 20},
                                                      {kName + "7_000.log", Entry::OtherUsersFile, 1, 10}},
                                                     kName + "6_000.log",
                                                     {}}));

TEST_F(MessageHandlerTest, RenewsTheFileOnceItHasGrownPastOneMebibyteAndKeepsFiveOld) {
    for (int i = 1; i <= 5; ++i) {
        // File 1 is 59 minutes old and file 5 is 55, so file 1 is the one to go when the sixth is
        // found.
        lay(kName + std::to_string(i) + "_000.log", 1, 60 - i);
    }
    // Newest and well below the limit, so start-up continues it.
    const std::string current = lay(kName + "6_000.log", 1000, 1);
    start();
    // The file reaches the limit exactly: it still takes the next line.
    fs::resize_file(current, 1048576);
    // The size is checked before a line is written and 1048576 is not yet past the limit. Start-up
    // is stricter: it does not continue a file of exactly that size.
    qInfo() << "at the limit";
    EXPECT_THAT(testsupport::readFile(current), testing::EndsWith("at the limit\n"));
    // The previous line pushed the file over the limit, so this one goes to a new file.
    qInfo() << "past the limit";
    EXPECT_THAT(testsupport::readFile(current), testing::Not(testing::HasSubstr("past the limit")));

    // File 1 is missing from the set because start-up has removed it. If it were still there, it
    // would be counted as new and the size check would fail.
    const std::set<std::string> before{kName + "2_000.log", kName + "3_000.log", kName + "4_000.log",
                                       kName + "5_000.log", kName + "6_000.log"};
    const std::vector<std::string> made = newFiles(before);
    // The oldest went at start-up; the renewal removed none of five and made
    // a sixth.
    ASSERT_EQ(made.size(), 1u);
    // Shows that the line which triggered the renewal is not lost.
    EXPECT_THAT(testsupport::readFile(logFolder() + "/" + made[0]), testing::HasSubstr("past the limit"));
}

TEST_F(MessageHandlerTest, ALinkPutInPlaceOfTheCurrentFileDuringTheRunIsNotWritten) {
    const std::string current = lay(kName + "1_000.log", 10, 1);
    const std::string outside = folder.write("outside/target", "target");
    // Start-up picks the regular file; the swap comes afterwards, so its check at start-up cannot
    // help here.
    start();
    fs::remove(current);
    fs::create_symlink(outside, current);
    // The current name now leads outside. The test leaves open where the line goes and requires
    // only that the target stays as it was.
    qInfo() << "must not reach the target";
    EXPECT_EQ(testsupport::readFile(outside), "target");
}

struct LevelCase {
    int level;
    // Message texts in the order logged; empty when the level lets none through.
    std::vector<std::string> written;
};

void PrintTo(const LevelCase& c, std::ostream* out) {
    *out << "LogLevel " << c.level;
}

class LevelTest : public MessageHandlerTest, public testing::WithParamInterface<LevelCase> {};

TEST_P(LevelTest, WritesFromTheLevelUpWhileEveryMessageReachesTheBatch) {
    start();
    // Set after start-up, so the new level has to take effect on a running handler.
    MessageHandler::setLogLevel(GetParam().level);
    qDebug() << "debug";
    qInfo() << "info";
    qWarning() << "warning";
    qCritical() << "critical";

    std::vector<std::string> written;
    for (const std::string& file : newFiles({})) {
        for (const std::string& line : testsupport::readLines(logFolder() + "/" + file)) {
            // Keeps what follows the last ": ", so "...[default]: info" becomes "info". A message
            // containing ": " itself would be cut.
            written.push_back(line.substr(line.rfind(": ") + 2));
        }
    }
    EXPECT_EQ(written, GetParam().written);
    std::vector<std::string> levels;
    for (const QJsonValue& record : *batch) {
        levels.push_back(record.toObject()["level"].toString().toStdString());
    }
    // The same four for each level tested, as the filter concerns the file alone. qCritical is
    // recorded as "Error".
    EXPECT_EQ(levels, (std::vector<std::string>{"Debug", "Info", "Warning", "Error"}));
}

// Level 2 holds back debug, 3 also info, and 6 even critical messages.
INSTANTIATE_TEST_SUITE_P(Levels, LevelTest,
                         testing::Values(LevelCase{2, {"info", "warning", "critical"}},
                                         LevelCase{3, {"warning", "critical"}}, LevelCase{6, {}}));

TEST_F(MessageHandlerTest, WithoutALogFolderWritesNoFileButStillFillsTheBatch) {
    // The application's folder is a file: its "appdata" cannot be made.
    testsupport::ScopedMainExecutable main(folder.write("blocked", "") + "/LoggerProcess");
    const std::string working = fs::current_path().string();
    // Looks for the process's name anywhere in an entry's name, which finds a log file whatever
    // its time stamp.
    auto ownFiles = [](const std::string& where) {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(where)) {
            if (entry.path().filename().string().find("LoggerProcess") != std::string::npos) {
                names.insert(entry.path().filename().string());
            }
        }
        return names;
    };
    // A file name joined to an empty folder path would end up in the root or the working
    // directory. Both are listed beforehand, so files already there do not disturb the comparison.
    const auto atRoot = ownFiles("/");
    const auto atWorking = ownFiles(working);

    start();
    qWarning() << "nowhere to write";

    EXPECT_EQ(ownFiles("/"), atRoot);
    EXPECT_EQ(ownFiles(working), atWorking);
    // The record does not depend on the file: it reaches the batch even when no line can be
    // written.
    ASSERT_EQ(batch->size(), 1);
    EXPECT_EQ(batch->at(0).toObject()["message"].toString(), "nowhere to write");
}

TEST_F(MessageHandlerTest, AddsNothingWhileAddingIsOffOrOnceTheBatchIsGone) {
    start();
    MessageHandler::enableAddingLogsIntoRequests(false);
    qInfo() << "held back";
    MessageHandler::enableAddingLogsIntoRequests(true);
    qInfo() << "added";
    // Just "added" is there: a message held back is dropped and not delivered once adding is on
    // again.
    EXPECT_EQ(batch->size(), 1);
    // Watches the array without owning it, so it can tell whether anyone else still does.
    const std::weak_ptr<QJsonArray> gone = batch;
    // Releases the test's own reference, as a collector does when it goes away.
    batch.reset();
    batchMutex.reset();
    // Must not reach the released array.
    qInfo() << "after the collector";
    // Expired means that the handler kept no owning reference of its own, so it cannot prolong the
    // array's life.
    EXPECT_TRUE(gone.expired());
}

}  // namespace
