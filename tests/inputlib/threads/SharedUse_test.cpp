// Shared in-house objects used from many threads at once: string buffers
// shared between threads, and one logger that every thread logs through.
#include "inputlib/ManualUptimeClock.h"
#include "inputlib/RecordingLogWriter.h"
#include "inputlib/ZQXLogger.h"
#include "inputlib/ZQXString.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Eight threads copy one string 2000 times each and change the copies, so the buffer behind
// original gains and loses holders from all of them at once. No lock is used: the string's own
// counting has to keep the text whole.
TEST(InHouseSharedUse, StringBuffersSharedAcrossThreads) {
    const CZQXStringA original("shared between threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&original, t] {
            for (int i = 0; i < 2000; ++i) {
                CZQXStringA copy = original;
                // The second copy is taken before the change below, so copy has to part from a
                // text that second and original still hold.
                CZQXStringA second = copy;
                if (i % 2 == 0) {
                    copy.CatFormat(" %d/%d", t, i);
                } else {
                    copy.Replace("shared", "owned");
                }
                // This drops second's hold on the old text and takes up the changed one, so both
                // directions of the count are exercised in each round.
                second = copy;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_STREQ(original.CStrSafe(), "shared between threads");
    // With original as the last holder the count is 0, so it counts the holders beyond the first.
    // A lost decrement would leave it above 0.
    EXPECT_EQ(original.GetBuffer()->refCount, 0);
}

TEST(InHouseSharedUse, LinesFromManyThreadsArriveWholeAndEntriesAreReused) {
    testsupport::ScopedRuntime runtime;
    testsupport::RecordingLogWriter::Shared record;
    CZQXLogger logger(ZQXLOG_TRACE, L"", false, 50);
    ASSERT_TRUE(logger.RegisterWriter(new testsupport::RecordingLogWriter(record, ZQXLOG_FORMAT_UTF8)));
    constexpr int kThreads = 8;
    constexpr int kLines = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&logger, t] {
            for (int i = 0; i < kLines; ++i) {
                if (i % 2 == 0) {
                    // Even lines go in as narrow text and odd ones as wide text. Both must reach
                    // the writer in the same form, because the checks below make no difference
                    // between them.
                    logger.Log(ZQXLOG_DEBUG, "TISrv", "Worker", "thread %d line %d", t, i);
                } else {
                    logger.Log(ZQXLOG_DEBUG, L"TISrv", L"Worker", L"thread %d line %d", t, i);
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // The 16000 lines are counted straight after the joins with no flush, so a line has to be with
    // the writer by the time its Log call returns.
    ASSERT_EQ(record.lines.size(), static_cast<std::size_t>(kThreads * kLines));
    std::set<std::string> distinct;
    for (const auto& line : record.lines) {
        // The first 23 characters stay out of the comparison. The rest is unique for each pair of
        // t and i, so a doubled or mixed line makes the set too small.
        const std::string tail = line.substr(23);
        ASSERT_EQ(tail.rfind(" - Debug     -  - TISrv - Worker - thread ", 0), 0u) << line;
        ASSERT_EQ(tail.substr(tail.size() - 2), "\r\n");
        distinct.insert(tail);
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kLines));
    // A thread is inside one Log call at a time, so eight threads need no more than eight entries,
    // however many lines they write.
    EXPECT_LE(logger.FreeEntryCount(), static_cast<std::uint64_t>(kThreads));
    EXPECT_EQ(logger.KeptEntryCount(), 0u);
}

}  // namespace
