/*
 * Exercises the process-wide logger from the handle to the sink. Handles turn calls into records
 * and queue them, one writer drains the queue into the sinks, and a replay buffer keeps the first
 * hundred records for sinks that come later. A LogCapture starts the logger with a recording sink,
 * and its stop() delivers what is queued, so results are mostly read after it. Queue, buffer and
 * sinks are shared by the whole process, so a test that leaves records waiting can change the
 * result of the next.
 */
#include "common/logging/Logger.h"
#include "support/JsonText.h"
#include "support/RecordingSink.h"
#include "support/ScopedTimeZone.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <map>
#include <thread>
#include <vector>

namespace {

using common::ILogger;
using common::Logger;
using Level = common::ILogger::Level;
using testsupport::LogCapture;
using testsupport::RecordingSink;
using ::testing::ElementsAre;

// 2021-06-01 14:03:07.045 in the zone "XST-2" (12:03:07.045 UTC).
const std::chrono::system_clock::time_point kFixedTime =
    std::chrono::system_clock::time_point(std::chrono::milliseconds(1622548987045));

std::string pid() { return std::to_string(::getpid()); }

// Upper-case hex with at least eight digits, as in the log line. A 64-bit id takes 2 + 16
// characters and the terminator, well within the 32 bytes.
std::string threadColumnOf(pthread_t thread) {
    char text[32];
    std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(thread));
    return text;
}

// Both ends are included: "new " from 1 to 3 gives "new 1", "new 2" and "new 3".
std::vector<std::string> numbered(const std::string& prefix, int from, int to) {
    std::vector<std::string> result;
    for (int i = from; i <= to; ++i) {
        result.push_back(prefix + std::to_string(i));
    }
    return result;
}

TEST(Logger, EightThreadsLoseNothingKeepTheirOrderAndFormatEveryLineExactly) {
    testsupport::ScopedTimeZone zone("XST-2");
    // With the time fixed, the date in all 16000 lines can be compared exactly.
    testsupport::ScopedLogClock clock(kFixedTime);
    LogCapture capture(Level::Info, "Test");
    constexpr int kThreads = 8;
    constexpr int kPerThread = 2000;
    // Sized before the threads start: each thread writes only its own element, which needs no lock
    // as long as the vector does not grow. The handles are read after the joins.
    std::vector<pthread_t> handles(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, since the loop variable changes while the
        // threads run.
        threads.emplace_back([t, &handles] {
            handles[t] = ::pthread_self();
            auto logger = ILogger::create("Concurrency");
            for (int n = 0; n < kPerThread; ++n) {
                logger->info("t=%d n=%d", t, n);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    capture.stop();

    const auto records = capture.sink().records();
    const auto lines = capture.sink().lines();
    ASSERT_EQ(records.size(), static_cast<size_t>(kThreads * kPerThread));
    // Holds the number due next from each thread. The threads may interleave in any way, but each
    // one's own records must count 0, 1, 2 without a gap.
    std::vector<int> next(kThreads, 0);
    for (size_t i = 0; i < records.size(); ++i) {
        int t = -1;
        int n = -1;
        ASSERT_EQ(std::sscanf(records[i]._message.c_str(), "t=%d n=%d", &t, &n), 2);
        ASSERT_EQ(n, next[t]) << "thread " << t << " out of order";
        ++next[t];
        // Names are centred, with an odd space going to the left: "Test" leaves 5 of the 9
        // application columns, 3 before it and 2 after.
        const std::string expected = "[ 2021-06-01 14:03:07.045 ][ " + pid() + " ][ " + threadColumnOf(handles[t])
                                     + " ][ Info    ][    Test   ][       Concurrency       ] - "
                                     + records[i]._message;
        ASSERT_EQ(lines[i], expected);
    }
}

TEST(Logger, MainThreadRecordShowsMainInTheThreadColumn) {
    testsupport::ScopedTimeZone zone("XST-2");
    testsupport::ScopedLogClock clock(kFixedTime);
    LogCapture capture(Level::Info, "Service");
    ILogger::create("ApplicationHandler")->info("Stop Logger");
    capture.stop();
    EXPECT_THAT(capture.sink().lines(),
                ElementsAre("[ 2021-06-01 14:03:07.045 ][ " + pid()
                            + " ][        Main        ][ Info    ][  Service  ][    ApplicationHandler   ] - Stop Logger"));
    // The column takes its word from this flag, not from the thread id.
    EXPECT_TRUE(capture.sink().records()[0]._isMainThread);
}

// A record passes when it reaches the logger's level or the sink's own, whichever is lower. At
// Info the Debug sink therefore gets more than the others, while the Error sink still gets "info".
TEST(Logger, SinkLevelOnlyLetsMoreThrough) {
    LogCapture capture(Level::Info);
    auto debugSink = std::make_shared<RecordingSink>("Debug", Level::Debug);
    auto errorSink = std::make_shared<RecordingSink>("Error", Level::Error);
    Logger::addSink(debugSink, true, false);
    Logger::addSink(errorSink, true, false);
    auto logger = ILogger::create("Levels");
    logger->trace("trace");
    logger->debug("debug");
    logger->info("info");
    // The writer filters when it writes, so the level changes only after.
    ASSERT_TRUE(capture.sink().waitForMessage("info"));
    Logger::setLevel(Level::Trace);
    logger->trace("trace at Trace");
    capture.stop();
    EXPECT_THAT(capture.sink().messages(), ElementsAre("info", "trace at Trace"));
    EXPECT_THAT(debugSink->messages(), ElementsAre("debug", "info", "trace at Trace"));
    EXPECT_THAT(errorSink->messages(), ElementsAre("info", "trace at Trace"));
}

// A record that no sink would take is not made, so a line whose text costs
// asks first. While the writer runs that is a record below every sink's
// level once the replay buffer is full (Trace is never buffered); while no
// writer runs, every record waits for the sinks to come.
TEST(Logger, ARecordNoSinkTakesIsNotMade) {
    LogCapture capture(Level::Info);
    auto logger = ILogger::create("Wanted");
    EXPECT_TRUE(logger->isWanted(Level::Debug)) << "the replay buffer keeps it";
    EXPECT_FALSE(logger->isWanted(Level::Trace));
    // These hundred records use up the replay buffer. The check after the loop does not wait for
    // the writer, so their room has to count as taken as soon as they are logged.
    for (int i = 0; i < 100; ++i) {
        logger->info("filler %d", i);
    }
    EXPECT_FALSE(logger->isWanted(Level::Debug));
    EXPECT_TRUE(logger->isWanted(Level::Info));
    logger->debug("taken by nobody");

    auto debugSink = std::make_shared<RecordingSink>("Debug", Level::Debug);
    // One sink at Debug is enough to make Debug records wanted again, with the logger's level
    // still at Info.
    Logger::addSink(debugSink, true, false);
    EXPECT_TRUE(logger->isWanted(Level::Debug));
    EXPECT_FALSE(logger->isWanted(Level::Trace));
    Logger::setLevel(Level::Trace);
    EXPECT_TRUE(logger->isWanted(Level::Trace));
    capture.stop();
    // Judged when it was logged: a sink that comes before the writer's next
    // round gets what was queued, never what was not made.
    EXPECT_THAT(debugSink->messages(), ::testing::Not(::testing::Contains("taken by nobody")));
    EXPECT_TRUE(logger->isWanted(Level::Trace));
}

TEST(Logger, LateSinkReceivesTheFirstHundredBufferedRecordsThenNewOnes) {
    LogCapture capture(Level::Debug);
    auto logger = ILogger::create("Replay");
    // If this took a place in the buffer, "early 100" would be missing from the replay.
    logger->trace("trace is never buffered");
    for (int i = 1; i <= 150; ++i) {
        logger->debug("early %d", i);
    }
    // Records still in the queue when the late sink arrives would be written to it as new ones.
    // Waiting for all 150 makes sure that 101 to 150 are gone for it.
    ASSERT_TRUE(capture.sink().waitForRecords(150));
    auto late = std::make_shared<RecordingSink>("Late");
    Logger::addSink(late, true, true);
    for (int i = 1; i <= 10; ++i) {
        logger->info("new %d", i);
    }
    capture.stop();
    // The buffer keeps the oldest records and not the latest, so the list jumps from "early 100"
    // to "new 1".
    std::vector<std::string> expected = numbered("early ", 1, 100);
    for (const auto& message : numbered("new ", 1, 10)) {
        expected.push_back(message);
    }
    EXPECT_EQ(late->messages(), expected);
}

TEST(Logger, RecordsBeforeInitAreOnlyReplayed) {
    auto logger = ILogger::create("Early");
    // Logged with no writer running. The capture's sink must not show it, while the sink added
    // with the replay gets it ahead of the newer record.
    logger->info("before init");
    LogCapture capture(Level::Info);
    auto late = std::make_shared<RecordingSink>("Late");
    Logger::addSink(late, true, true);
    logger->info("after init");
    capture.stop();
    EXPECT_THAT(capture.sink().messages(), ElementsAre("after init"));
    EXPECT_THAT(late->messages(), ElementsAre("before init", "after init"));
}

TEST(Logger, SinksOfOneNameReplaceEachOtherOnlyWhenAsked) {
    LogCapture capture(Level::Info);
    auto first = std::make_shared<RecordingSink>("Same");
    auto second = std::make_shared<RecordingSink>("Same");
    auto third = std::make_shared<RecordingSink>("Same");
    Logger::addSink(first, false, false);
    // With false as the second argument a sink takes the place of one with the same name, so this
    // removes the first. The third is added with true and stands beside the second.
    Logger::addSink(second, false, false);
    Logger::addSink(third, true, false);
    ILogger::create("Names")->info("hello");
    capture.stop();
    EXPECT_TRUE(first->messages().empty());
    EXPECT_THAT(second->messages(), ElementsAre("hello"));
    EXPECT_THAT(third->messages(), ElementsAre("hello"));
    // Each sink gets one new line for being added, even the first, which was replaced before any
    // record came.
    for (const auto& sink : {first, second, third}) {
        EXPECT_EQ(sink->newLineCount(), 1u);
    }
}

TEST(Logger, StopDeliversEverythingQueuedFlushesOnceAndReleasesTheSinks) {
    LogCapture capture(Level::Info);
    auto logger = ILogger::create("Stop");
    for (int i = 0; i < 5000; ++i) {
        logger->info("queued %d", i);
    }
    capture.stop();
    EXPECT_EQ(capture.sink().records().size(), 5000u);
    EXPECT_EQ(capture.sink().flushCount(), 1u);
    // The sinks are already released, so this record and the second stop() must leave the capture
    // at 5000.
    logger->info("after stop");
    Logger::stop();
    EXPECT_EQ(capture.sink().records().size(), 5000u);
}

// A sink that holds the writer inside write() until the test lets it go.
class BlockingSink : public common::ILoggerSink {
public:
    BlockingSink() : ILoggerSink("Blocking") {}
    void write(const Record& /*record*/, std::uint64_t /*width*/) override {
        std::unique_lock<std::mutex> lock(_mutex);
        // Set and signalled before the wait, so the test learns that the writer is inside write()
        // and about to block.
        ++_written;
        _entered.notify_all();
        // Waiting gives up the mutex, which lets the test take it in release(). Once open the sink
        // stays open, so later records pass without blocking.
        _released.wait(lock, [this] { return _open; });
    }
    void writeNewLine() override {}
    bool waitUntilBlocked(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(_mutex);
        // The condition covers a writer that was blocked before this call; when the limit passes
        // first, the result is false.
        return _entered.wait_for(lock, limit, [this] { return _written > 0; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(_mutex);
        _open = true;
        _released.notify_all();
    }

private:
    std::mutex _mutex;
    std::condition_variable _entered;
    std::condition_variable _released;
    int _written = 0;
    bool _open = false;
};

TEST(Logger, ProducersDoNotWaitForASinkThatIsStuck) {
    LogCapture capture(Level::Info);
    auto blocking = std::make_shared<BlockingSink>();
    Logger::addSink(blocking, true, false);
    auto logger = ILogger::create("Producer");
    // This one record holds the writer inside the blocking sink, so nothing drains the queue while
    // the producer runs.
    logger->info("first");
    ASSERT_TRUE(blocking->waitUntilBlocked(std::chrono::seconds(10))) << "the writer never reached the sink";
    // A producer that had to wait for the sink would never finish; the test
    // then lets the sink go so that it ends, and fails.
    auto producer = std::async(std::launch::async, [&logger] {
        for (int i = 0; i < 1000; ++i) {
            logger->info("while stuck %d", i);
        }
    });
    const bool finished = producer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Has to come before stop(), which delivers the whole queue and would otherwise wait for the
    // blocked writer.
    blocking->release();
    producer.wait();
    ASSERT_TRUE(finished) << "a producer waited for the stuck sink";
    capture.stop();
    // The first record plus the thousand that were queued while the sink was stuck.
    EXPECT_EQ(capture.sink().records().size(), 1001u);
}

// A sink that logs from inside write(), on the writer thread, more records
// than it takes to wake a sleeping writer.
class EchoingSink : public common::ILoggerSink {
public:
    static constexpr int kEchoes = 600;
    EchoingSink() : ILoggerSink("Echoing"), _logger(ILogger::create("Echo")) {}
    void write(const Record& record, std::uint64_t /*width*/) override {
        // Only the exact text "echo" sets it off. The sink also receives its own "echoed" records,
        // and answering those would never end.
        if (record._message == "echo") {
            for (int i = 0; i < kEchoes; ++i) {
                _logger->info("echoed %d", i);
            }
        }
    }
    void writeNewLine() override {}

private:
    std::unique_ptr<ILogger> _logger;
};

TEST(Logger, RecordsLoggedByASinkOnTheWriterArriveInOrderOnALaterDrain) {
    LogCapture capture(Level::Info);
    Logger::addSink(std::make_shared<EchoingSink>(), true, false);
    ILogger::create("Trigger")->info("echo");
    // The echoes are logged while the trigger is being written, so they come in a later drain.
    // Waiting for all 601 keeps stop() from cutting in between.
    ASSERT_TRUE(capture.sink().waitForRecords(1 + EchoingSink::kEchoes));
    capture.stop();
    std::vector<std::string> expected = {"echo"};
    const std::vector<std::string> echoes = numbered("echoed ", 0, EchoingSink::kEchoes - 1);
    expected.insert(expected.end(), echoes.begin(), echoes.end());
    EXPECT_EQ(capture.sink().messages(), expected);
}

// With nobody draining the queue (before init, after stop) it takes only the
// first records; how many it refused is told at the next init, to the sinks
// added with the replay after it.
TEST(Logger, RecordsWaitingWithoutAWriterAreBoundedAndTheRestCounted) {
    auto early = ILogger::create("Early");
    // 12000 records against a limit of 10000: numbers 0 to 9999 wait and the last 2000 are
    // refused. Records left over from an earlier test would take up room and shift both figures.
    for (int i = 0; i < 12000; ++i) {
        early->info("early %d", i);
    }
    auto unstarted = std::make_shared<RecordingSink>();
    Logger::addSink(unstarted, true, false);
    Logger::stop();  // writes what waits, on this thread
    EXPECT_EQ(unstarted->messages(), numbered("early ", 0, 9999));

    auto replayed = std::make_shared<RecordingSink>();
    Logger::init("Test", Level::Info);
    // Added with the replay, because the count of refused records is told at init, before this
    // sink is there.
    Logger::addSink(replayed, true, true);
    early->info("after init");
    Logger::stop();
    const auto messages = replayed->messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                         "2000 log records were dropped: at most 10000 wait while the logger is not running"),
              1)
        << ::testing::PrintToString(messages);
    EXPECT_EQ(messages.back(), "after init");
}

TEST(Logger, StopStillDeliversAfterTheLastHandleEndedTheWriter) {
    auto sink = std::make_shared<RecordingSink>();
    Logger::init("Test", Level::Info);
    Logger::addSink(sink, true, false);
    ILogger::create("Only")->info("one");  // the last handle goes: the writer ends
    // Logged after the first writer has ended; it must still come out of stop(), and after "one".
    ILogger::create("Again")->info("two");
    Logger::stop();
    EXPECT_THAT(sink->messages(), ElementsAre("one", "two"));
}

// A lone backslash escapes and goes; of a run, one goes when the run is odd,
// so a doubled backslash (a backslash of outside text) stays.
TEST(Logger, MessagesLoseTheirLoneBackslashesAndLongOnesAreCut) {
    LogCapture capture(Level::Info);
    auto logger = ILogger::create("Text");
    // The text goes in as an argument, so its own characters are not read as a format. Its
    // backslashes all stand alone, so all of them go, those before the quotes included.
    logger->info("%s", "C:\\path\\file \\\"quoted\\\"");
    // Runs of two, three and four backslashes come out as two, two and four.
    logger->info("%s", "two \\\\ three \\\\\\ four \\\\\\\\");
    // Longer than the limit, so just the first 16383 characters remain.
    const std::string longText(20000, 'x');
    logger->info("%s", longText.c_str());
    capture.stop();
    const auto messages = capture.sink().messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], "C:pathfile \"quoted\"");
    EXPECT_EQ(messages[1], "two \\\\ three \\\\ four \\\\\\\\");
    EXPECT_EQ(messages[2], std::string(16383, 'x'));
}

// Records are made again in the room of records already written: one must
// show nothing of the record it reuses, and a text is cut only past 16383
// bytes, whatever room it is formatted in.
TEST(Logger, ARecordShowsNothingOfTheRecordMadeBeforeIt) {
    {
        LogCapture capture(Level::Info, "Earlier");
        auto logger = ILogger::create("Metrics");
        // Gives the earlier records a longer facility, a metric and a long text, all of which
        // would show in the plain records below if reuse left anything behind.
        logger->setSubFacility("first");
        for (int i = 0; i < 50; ++i) {
            logger->infoMetric(common::metrics::Record("tag-" + std::to_string(i), {{"n", std::uint32_t{7}}}));
            logger->info("%s", std::string(600, 'y').c_str());
        }
        capture.stop();
        ASSERT_EQ(capture.sink().records().size(), 100u);
    }
    LogCapture capture(Level::Info, "Later");
    auto logger = ILogger::create("Plain");
    // The empty and short texts would reveal the tail of an older, longer one. The others sit in
    // pairs around 512 and 16384 bytes, and only the last may lose a byte.
    const std::vector<std::string> texts = {"", "short", std::string(511, 'a'), std::string(512, 'b'),
                                            std::string(16383, 'c'), std::string(16384, 'd')};
    for (const std::string& text : texts) {
        logger->warning("%s", text.c_str());
    }
    capture.stop();
    const auto records = capture.sink().records();
    ASSERT_EQ(records.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(records[i]._message, texts[i].substr(0, 16383)) << i;
        EXPECT_EQ(records[i]._facility, "Plain") << i;
        EXPECT_EQ(records[i]._app, "Later") << i;
        EXPECT_EQ(records[i]._level, Level::Warning) << i;
        // These records were logged without a metric, so each must equal an empty one.
        EXPECT_EQ(records[i]._metric, common::metrics::Record()) << i;
    }
}

// Plain formats are written into the record directly, the others through
// vsnprintf and a buffer on the stack: both cut a text only past 16383 bytes.
TEST(Logger, PlainAndGeneralFormatsGiveTheSameTextsAndCuts) {
    LogCapture capture(Level::Info);
    auto logger = ILogger::create("Formats");
    const std::vector<std::string> texts = {"", "short", std::string(511, 'a'), std::string(512, 'b'),
                                            std::string(16383, 'c'), std::string(16384, 'd')};
    for (const std::string& text : texts) {
        logger->info("%s", text.c_str());
        // The precision is larger than any of the texts, so it cuts nothing itself and just sends
        // the text the other way.
        logger->info("%.20000s", text.c_str());  // a precision: not a plain format
    }
    logger->info("%d|%u|%ld|%zu|%%|%s", -5, 7u, -9L, std::size_t{11}, "end");
    // Width, left alignment, precision and hex give " -5", "7 ", "  2.2" and "ff". 2.25 is exact
    // in binary, and the tie rounds to the even digit.
    logger->info("%3d|%-2u|%5.1f|%x", -5, 7u, 2.25, 255u);
    capture.stop();
    std::vector<std::string> expected;
    // Each text was logged twice, once in each way, and both must give the same result.
    for (const std::string& text : texts) {
        expected.push_back(text.substr(0, 16383));
        expected.push_back(text.substr(0, 16383));
    }
    expected.push_back("-5|7|-9|11|%|end");
    expected.push_back(" -5|7 |  2.2|ff");
    EXPECT_EQ(capture.sink().messages(), expected);
}

TEST(Logger, SubFacilityJoinsTheFacility) {
    LogCapture capture(Level::Info);
    auto logger = ILogger::create("DataLink");
    logger->setSubFacility("jsonsink");
    logger->info("sub");
    EXPECT_EQ(logger->getFacility(), "DataLink:jsonsink");
    capture.stop();
    EXPECT_EQ(capture.sink().records().at(0)._facility, "DataLink:jsonsink");
}

TEST(Logger, SessionIdReachesTheSinksRegisteredAtThatMoment) {
    LogCapture capture(Level::Info);
    auto logger = ILogger::create("Session");
    // Only sinks present now get the id; it is not kept for the one added next. It is read below
    // without a stop, so it has to be set by the time this call returns.
    logger->setSessionId("S-1");
    auto later = std::make_shared<RecordingSink>("Later");
    Logger::addSink(later, true, false);
    EXPECT_EQ(capture.sink().getSessionId(), "S-1");
    EXPECT_EQ(later->getSessionId(), "");
}

TEST(Logger, ForwardedRecordKeepsItsOwnDateThreadApplicationAndMetric) {
    testsupport::ScopedTimeZone zone("XST-2");
    LogCapture capture(Level::Info, "Unattended");
    auto logger = ILogger::create("JsonSink");
    // Level 3 is Warning. The doubled backslash is JSON for a single one, which stays here,
    // although a message logged the usual way would lose it.
    logger->forwardLog(
        R"({"_app":"UnattendedUI","_processId":"77","_epochMillis":1622548987045,"_threadId":"0x1a2b",)"
        R"("_isMainThread":false,"_level":3,"_facility":"Agent","_message":"from the agent \\ kept",)"
        R"("_metric":{"tag":"unattended-starting","n":3}})");
    // These four are no JSON, a level that is text, a metric value of an unsupported type and an
    // array in place of an object. None of them may add a record, not even a partly filled one.
    logger->forwardLog("not json");
    logger->forwardLog(R"({"_level":"Info"})");
    logger->forwardLog(R"({"_metric":{"tag":"t","bad":true}})");
    logger->forwardLog("[1,2]");
    capture.stop();
    const auto records = capture.sink().records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(capture.sink().lines()[0],
              "[ 2021-06-01 14:03:07.045 ][ 77 ][   0x00001A2B   ][ Warning ][ UnattendedUI ][          Agent          ] - "
              "from the agent \\ kept");
    EXPECT_EQ(records[0]._metric, common::metrics::Record("unattended-starting", {{"n", std::uint32_t{3}}}));
}

TEST(Logger, RecordJsonRoundTrips) {
    LogCapture capture(Level::Info, "Service");
    auto logger = ILogger::create("Json");
    logger->log(Level::Error, "Json", "with metric", common::metrics::Record("t", {{"s", std::string("v")}}));
    logger->info("plain");
    capture.stop();
    const auto records = capture.sink().records();
    ASSERT_EQ(records.size(), 2u);
    for (const auto& record : records) {
        // A fresh record for each round, so a field that was not read shows its default and not
        // the value from the round before.
        common::ILoggerSink::Record read;
        ASSERT_TRUE(persistence::json_deserialize(testsupport::jsonText(record), read));
        EXPECT_EQ(read._app, "Service");
        EXPECT_EQ(read._processId, record._processId);
        EXPECT_EQ(read._epochMillis, record._epochMillis);
        EXPECT_EQ(read._threadId, record._threadId);
        EXPECT_EQ(read._isMainThread, record._isMainThread);
        EXPECT_EQ(read._level, record._level);
        EXPECT_EQ(read._facility, record._facility);
        EXPECT_EQ(read._message, record._message);
        EXPECT_EQ(read._metric, record._metric);
        EXPECT_EQ(read.toString(23), record.toString(23));
    }
    // A record without a metric leaves the member out altogether, and reading it back still gives
    // an empty metric.
    EXPECT_EQ(testsupport::jsonText(records[1]).find("_metric"), std::string::npos);
}

TEST(Logger, RecordJsonFormIsExact) {
    // The 999 spare microseconds are cut off, which leaves 1622548987045 milliseconds. Level and
    // time are written as numbers, while process and thread are strings.
    const common::ILoggerSink::Record record(common::ILoggerSink::TimePoint(std::chrono::microseconds(1622548987045999)),
                                             "4242", "0x7f3a12", true, Level::Warning, "Service", "Facility",
                                             "say \"hi\"", common::metrics::Record("t", {{"n", std::uint32_t{3}}}));
    EXPECT_EQ(testsupport::jsonText(record),
              R"({"_app":"Service","_processId":"4242","_epochMillis":1622548987045,"_threadId":"0x7f3a12",)"
              R"("_isMainThread":true,"_level":3,"_facility":"Facility","_message":"say \"hi\"",)"
              R"("_metric":{"tag":"t","n":3}})");
}

// A process that logs without ever starting or stopping the logger, or that
// starts it and never stops it, must still end without leaks or stray
// threads (the sanitizers and the test main check that at exit).
TEST(LoggerLifetime, LoggingWithoutInitOrStopEndsCleanly) {
    auto logger = ILogger::create("NoInit");
    // Far below the 10000 that may wait, so all of them are still queued when the process ends.
    for (int i = 0; i < 1000; ++i) {
        logger->debug("queued but never written %d", i);
    }
}

TEST(LoggerLifetime, InitWithoutStopEndsCleanly) {
    // Static, so the handle outlives the test. The writer ends with the last handle, and a local
    // one would stop it before the process exits.
    static auto logger = ILogger::create("Static");
    Logger::init("Test", Level::Info);
    Logger::addSink(std::make_shared<RecordingSink>(), true, true);
    logger->info("the writer is still running at exit");
}

}  // namespace
