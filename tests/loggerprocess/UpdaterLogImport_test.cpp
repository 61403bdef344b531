// The import of the updater's log: each line's record, the lines that give
// none, a full batch on the way, a copy left from an earlier run, the waits
// for the end mark (with a thread playing the updater), and a link in place
// of the file.
#include "CollectorFixture.h"
#include "support/ThreadCount.h"

#include <QJsonArray>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace loggerprocesstest;
using Role = LogCollector::TimerRole;

// Each test lays out log files, starts a collector and compares the records it uploads with the
// lines written. The import runs inside the collector's start-up, so startTimed() also measures
// how long it waited for the end mark. batch() then fires the hourly tick and unpacks the newest
// upload. The log and its copy lie under the working directory, which the fixture changes for the
// whole process and restores afterwards. Waits are set in the shared settings and must be changed
// before startTimed() passes them on.
class UpdaterLogTest : public CollectorTest {
protected:
    // The old directory is saved before the change, and the folder is created first because
    // entering a missing one throws. The short waits keep a log without an end mark from holding
    // up each test.
    UpdaterLogTest() : _previous(fs::current_path()) {
        fs::create_directories(folder.file("app/appdata"));
        fs::current_path(folder.file("app"));
        settings.updaterPollInterval = 20ms;
        settings.updaterStartWait = 100ms;
        settings.updaterExitWait = 100ms;
    }
    // Runs before the base fixture is destroyed, so the process has left the test's folder by
    // then.
    ~UpdaterLogTest() override { fs::current_path(_previous); }

    std::string updaterLog() const { return folder.file("app/appdata/UnattendedUpdater.csv"); }
    std::string copy() const { return folder.file("app/appdata/UnattendedUpdaterCopy.csv"); }
    // Binary mode keeps "\r\n" as given. The temporary stream closes at the end of the statement,
    // so the whole text is in the file before a collector starts.
    void writeUpdaterLog(const std::string& text) const { std::ofstream(updaterLog(), std::ios::binary) << text; }

    // Starts the collector and times its start-up.
    std::chrono::milliseconds startTimed() {
        const auto begin = std::chrono::steady_clock::now();
        make(params, settings);
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
    }
    // What the batch holds, sent by the hourly tick.
    std::vector<QJsonObject> batch() {
        // The count is taken before the tick, so an earlier upload still on its way would be
        // mistaken for the answer; a test that expects one must wait for it first. When nothing is
        // pending, no upload comes and the result is empty after 500 ms.
        const std::size_t before = uploads().size();
        fire(Role::Send);
        if (!until([&] { return uploads().size() > before; }, 500ms)) {
            return {};
        }
        std::vector<QJsonObject> records;
        for (const QJsonValue& event : body(uploads().back())["Records"].toObject()["events"].toArray()) {
            records.push_back(event.toObject());
        }
        return records;
    }

    LogCollector::Settings settings;

private:
    fs::path _previous;
};

// One line of the log, the records it must give and whether a warning is logged.
struct LineCase {
    const char* what;
    // Without its line end, which the test adds.
    std::string line;
    std::vector<QJsonObject> records;
    bool warned;
};

void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.what;
}

class UpdaterLineTest : public UpdaterLogTest, public testing::WithParamInterface<LineCase> {};

TEST_P(UpdaterLineTest, GivesTheRecordItsNineFieldsName) {
    const LineCase& c = GetParam();
    // With the added line end, the empty case is still a file with one line, not an empty file.
    // The "\r" must not reach the last field: the thread id is expected as "7".
    writeUpdaterLog(c.line + "\r\n");
    startTimed();
    EXPECT_EQ(batch(), c.records);
    EXPECT_EQ(messages.has("LogCollector: Could not create JsonLogEvents. "), c.warned) << messages.all();
    // Both files are gone after the import, even when the line gave no record.
    EXPECT_FALSE(fs::exists(copy()));
    EXPECT_FALSE(fs::exists(updaterLog()));
}

// Eight members from nine fields: the empty fifth field leaves out "tag" altogether instead of
// giving an empty one. The process and thread ids stay text.
const QJsonObject kStarted{{"time", "T1"},      {"level", "Error"},     {"app", "Updater"},  {"facility", "Main"},
                           {"sessionId", "S1"}, {"message", "started"}, {"processId", "12"}, {"threadId", "7"}};

// In "T1;Error;Updater;Main;install;S1;started;12;7;more" the fifth field becomes the tag and the
// tenth is dropped. Spaces and quotation marks are part of a field, with no CSV unquoting. Eight
// fields are too few, so the line gives a warning and no record.
INSTANTIATE_TEST_SUITE_P(
    Lines, UpdaterLineTest,
    testing::Values(LineCase{"nine fields, no tag", "T1;Error;Updater;Main;;S1;started;12;7", {kStarted}, false},
                    LineCase{"ten fields use nine, with the tag",
                             "T1;Error;Updater;Main;install;S1;started;12;7;more",
                             {[] {
                                 QJsonObject tagged = kStarted;
                                 tagged["tag"] = "install";
                                 return tagged;
                             }()},
                             false},
                    LineCase{"text kept as it is, in UTF-8",
                             " T1 ;Error;Updater;Main;;S1;\"Grüße\";12;7",
                             {[] {
                                 QJsonObject quoted = kStarted;
                                 quoted["time"] = " T1 ";
                                 quoted["message"] = QStringLiteral("\"Grüße\"");
                                 return quoted;
                             }()},
                             false},
                    LineCase{"eight fields", "T1;Error;Updater;Main;;S1;started;12", {}, true},
                    LineCase{"an empty line", "", {}, true}));

TEST_F(UpdaterLogTest, ALongLogSendsAFullBatchDuringTheImport) {
    std::string text;
    for (int n = 0; n < 150; ++n) {
        text += "T;Info;Updater;Main;;S;line " + std::to_string(n) + ";1;2\n";
    }
    writeUpdaterLog(text);
    startTimed();
    ASSERT_TRUE(waitForUploads(1));
    EXPECT_EQ(messagesOf(uploads()[0]), numbered("line", 100));
    EXPECT_EQ(batch().size(), 50u) << "the rest waits";
}

TEST_F(UpdaterLogTest, ACopyLeftFromAnEarlierRunIsImportedFirstAndTheUpdatersFileWaitsForTheFlush) {
    std::ofstream(copy()) << "T;Info;Updater;Main;;S;old;1;2\n";
    writeUpdaterLog("T;Info;Updater;Main;;S;new;1;2\n");
    startTimed();
    // Start-up deals with the left copy alone; flushAndExit() then brings in the updater's file,
    // so both records share one upload, the older first.
    EXPECT_TRUE(fs::exists(updaterLog()));
    EXPECT_FALSE(fs::exists(copy()));
    collector->flushAndExit();
    ASSERT_TRUE(waitForUploads(1));
    EXPECT_EQ(messagesOf(uploads()[0]), (std::vector<std::string>{"old", "new"}));
    EXPECT_FALSE(fs::exists(updaterLog()));
}

TEST_F(UpdaterLogTest, WithoutTheUpdatersLogNoThreadStartsAndNothingWaits) {
    // A long wait makes the bound below meaningful: a collector that waited for a missing log
    // would take well over 2 s.
    settings.updaterStartWait = 5s;
    EXPECT_LT(startTimed(), 2s);
    EXPECT_FALSE(messages.has("Checking for updater logs"));
    EXPECT_FALSE(fs::exists(copy()));
}

TEST_F(UpdaterLogTest, AnEndMarkFollowedByALineEndIsFoundAtOnce) {
    // The interval is longer than the 900 ms allowed, so the first look at the file has to come
    // before the first sleep.
    settings.updaterPollInterval = 1000ms;
    settings.updaterStartWait = 5s;
    // "finished\r\n" is exactly ten bytes, 8 and 2, so the mark just fits into the stretch
    // searched at the end of the file.
    writeUpdaterLog("T;Info;Updater;Main;;S;done;1;2\r\nfinished\r\n");
    EXPECT_LT(startTimed(), 900ms);
    EXPECT_TRUE(messages.has("LogCollector: Finished signal found."));
}

TEST_F(UpdaterLogTest, AnEndMarkBeforeTheLastTenBytesWaitsTheWholeTimeAndTheLogIsImportedAnyway) {
    settings.updaterStartWait = 300ms;
    // The polling task sleeps past the wait: the call must wait for it.
    settings.updaterPollInterval = 500ms;
    // A first collector starts the threads Qt's network layer keeps.
    startTimed();
    // The first collector is gone before the count, so the baseline holds only the threads that
    // outlast one.
    collector.reset();
    const std::size_t threads = testsupport::threadCount();
    // The line after the mark is longer than ten bytes, which puts the mark out of reach of the
    // search.
    writeUpdaterLog("finished\nT;Info;Updater;Main;;S;after the mark;1;2\n");
    EXPECT_GE(startTimed(), 300ms);
    EXPECT_EQ(testsupport::threadCount(), threads) << "no polling thread is left";
    EXPECT_FALSE(messages.has("Finished signal found."));
    const auto records = batch();
    // The "finished" line itself gives no record.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["message"].toString(), "after the mark");
}

TEST_F(UpdaterLogTest, TheImportWaitsForTheUpdaterToFinishWriting) {
    settings.updaterStartWait = 10s;
    writeUpdaterLog("T;Info;Updater;Main;;S;first;1;2\n");
    // The updater needs 300 and 200 ms, 500 in all, before the mark is there. Each append closes
    // its stream at once, so the lines reach the file one by one.
    std::thread updater([this] {
        std::this_thread::sleep_for(300ms);
        std::ofstream(updaterLog(), std::ios::app) << "T;Info;Updater;Main;;S;last;1;2\n";
        std::this_thread::sleep_for(200ms);
        std::ofstream(updaterLog(), std::ios::app) << "finished\n";
    });
    const auto took = startTimed();
    updater.join();
    EXPECT_GE(took, 500ms);
    // Far below the 10 s limit, so the mark ended the wait and not the timeout.
    EXPECT_LT(took, 5s);
    EXPECT_TRUE(messages.has("Finished signal found."));
    std::vector<std::string> texts;
    for (const QJsonObject& record : batch()) {
        texts.push_back(record["message"].toString().toStdString());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"first", "last"}));
}

TEST_F(UpdaterLogTest, ALinkInPlaceOfTheLogIsNotRead) {
    // The good line would show up in an upload, and the short one could be quoted in a warning, so
    // both ways out are covered below.
    const std::string secret =
        folder.write("secret.csv", "T;Info;Updater;Main;;S;SECRET;1;2\nshort SECRET line\nfinished\n");
    fs::create_symlink(secret, updaterLog());
    startTimed();
    collector->flushAndExit();
    // Waits until the flush has ended in the quit call, so the uploads looked at are complete.
    ASSERT_TRUE(until([&] { return quits == 1; }));
    EXPECT_FALSE(messages.has("SECRET")) << messages.all();
    for (const auto& upload : uploads()) {
        EXPECT_EQ(upload.body.find("SECRET"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(copy()));
    // The link itself is left in place, neither moved to the copy's name nor removed.
    EXPECT_TRUE(fs::is_symlink(updaterLog()));
}

TEST_F(UpdaterLogTest, ALinkInPlaceOfTheCopyIsNotRead) {
    const std::string secret = folder.write("secret.csv", "T;Info;Updater;Main;;S;SECRET;1;2\nshort SECRET line\n");
    fs::create_symlink(secret, copy());
    writeUpdaterLog("T;Info;Updater;Main;;S;mine;1;2\n");
    startTimed();
    EXPECT_TRUE(messages.has("LogCollector: Cannot open updater log file"));
    EXPECT_FALSE(messages.has("SECRET")) << messages.all();
    // The updater's own line is not imported either while the copy's place is taken by a link.
    EXPECT_TRUE(batch().empty());
    // The link's target must keep its content, so nothing may be written or cut short through the
    // link.
    EXPECT_EQ(testsupport::readFile(secret), "T;Info;Updater;Main;;S;SECRET;1;2\nshort SECRET line\n");
}

}  // namespace
