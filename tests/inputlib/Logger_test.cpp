// The in-house logger: the exact bytes of its lines, its level rule, its
// writers, and the recycling of its entries.
#include "inputlib/ManualUptimeClock.h"
#include "inputlib/RecordingLogWriter.h"
#include "inputlib/ZQXLogger.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

using testsupport::RecordingLogWriter;
using Record = RecordingLogWriter::Shared;

// The time stamp that starts every line.
const std::string kStamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3})";

// The runtime is started before each test body and stopped after it, so loggers local to a test
// live wholly within it. The record is a member for the same reason: it is still there when such a
// logger deletes its writers.
class InHouseLogger : public testing::Test {
protected:
    testsupport::ScopedRuntime runtime;
    Record record;
};

TEST_F(InHouseLogger, LineBytesWithAndWithoutOmittingEmptyParts) {
    // Null and empty parts count alike: kept, each leaves a gap between two separators; omitted,
    // its separator goes too. The level name is padded to nine characters, the length of
    // "Emergency".
    const struct {
        bool omitEmpty;
        const wchar_t* name;
        const char* facility;
        const char* component;
        const char* tail;  // what follows the time stamp
    } table[] = {
        {false, L"", nullptr, "", " - Info      -  -  -  - id 7\r\n"},
        {false, L"", "TISrv", "CZQXTerminalInputServer", " - Info      -  - TISrv - CZQXTerminalInputServer - id 7\r\n"},
        {true, L"", "", nullptr, " - Info      - id 7\r\n"},
        {true, L"Name", "", "Comp", " - Info      - Name - Comp - id 7\r\n"},
        {true, L"N\u00E9", "Fac", "", " - Info      - N\xC3\xA9 - Fac - id 7\r\n"},
    };
    for (const auto& row : table) {
        // Declared before the logger and so destroyed after it, because the writer still counts
        // its own deletion in here.
        Record lines;
        CZQXLogger logger(ZQXLOG_TRACE, row.name, row.omitEmpty, 50);
        ASSERT_TRUE(logger.RegisterWriter(new RecordingLogWriter(lines, ZQXLOG_FORMAT_UTF8)));
        logger.Log(ZQXLOG_INFO, row.facility, row.component, "id %d", 7);
        ASSERT_EQ(lines.lines.size(), 1u);
        // The stamp is 23 characters, ten of date, a space and twelve of time. It changes from run
        // to run, so only its shape is checked, and the rest of the line is compared exactly.
        EXPECT_TRUE(std::regex_match(lines.lines[0].substr(0, 23), std::regex(kStamp))) << lines.lines[0];
        EXPECT_EQ(lines.lines[0].substr(23), row.tail);
    }
}

TEST_F(InHouseLogger, WideCallsGiveTheSameLineInEitherForm) {
    CZQXLogger logger(ZQXLOG_DEBUG, L"", false, 50);
    ASSERT_TRUE(logger.RegisterWriter(new RecordingLogWriter(record, ZQXLOG_FORMAT_UTF8 | ZQXLOG_FORMAT_WIDE)));
    // In the wide call "%s" is wide and "%hs" narrow.
    logger.Log(ZQXLOG_WARNING, L"ScrSrv", L"Tap", L"%s and %hs", L"\u20AC", "ascii");
    // In the narrow call the meanings are swapped: %S takes the wide string and %s the narrow one.
    // Both calls have to end in the same text.
    logger.Log(ZQXLOG_ERROR, "ZQXKeyboard", "Layout", "%S and %s", L"\u20AC", "ascii");
    ASSERT_EQ(record.lines.size(), 2u);
    ASSERT_EQ(record.wideLines.size(), 2u);
    const std::string tail = " - Warning   -  - ScrSrv - Tap - \xE2\x82\xAC and ascii\r\n";
    EXPECT_EQ(record.lines[0].substr(23), tail);
    EXPECT_EQ(record.wideLines[0].substr(23), L" - Warning   -  - ScrSrv - Tap - \u20AC and ascii\r\n");
    EXPECT_EQ(record.lines[1].substr(23), " - Error     -  - ZQXKeyboard - Layout - \xE2\x82\xAC and ascii\r\n");
    EXPECT_EQ(record.wideLines[1].substr(23), L" - Error     -  - ZQXKeyboard - Layout - \u20AC and ascii\r\n");
}

TEST_F(InHouseLogger, LevelsUpToTheLoggersOwnAndNeverAbove8) {
    CZQXLogger trace(ZQXLOG_TRACE, L"", false, 50);
    trace.RegisterWriter(new RecordingLogWriter(record, ZQXLOG_FORMAT_UTF8));
    trace.Log(ZQXLOG_TRACE, "f", "c", "eight");
    trace.Log(static_cast<ZQXLOG_LEVEL>(9), "f", "c", "nine");
    CZQXLogger info(ZQXLOG_INFO, L"", false, 50);
    Record infoRecord;
    info.RegisterWriter(new RecordingLogWriter(infoRecord, ZQXLOG_FORMAT_UTF8));
    info.Log(ZQXLOG_DEBUG, "f", "c", "debug");
    info.Log(ZQXLOG_INFO, "f", "c", "info");
    info.Log(ZQXLOG_EMERGENCY, "f", "c", "emergency");
    // By its own level of 12 this logger would take a 9, so the empty record shows that the limit
    // of 8 holds apart from the logger's level.
    CZQXLogger above(static_cast<ZQXLOG_LEVEL>(12), L"", false, 50);
    Record aboveRecord;
    above.RegisterWriter(new RecordingLogWriter(aboveRecord, ZQXLOG_FORMAT_UTF8));
    above.Log(static_cast<ZQXLOG_LEVEL>(9), "f", "c", "nine");
    EXPECT_EQ(record.levels, (std::vector<ZQXLOG_LEVEL>{ZQXLOG_TRACE}));
    EXPECT_NE(record.lines[0].find(" - Trace     - "), std::string::npos);
    EXPECT_EQ(infoRecord.levels, (std::vector<ZQXLOG_LEVEL>{ZQXLOG_INFO, ZQXLOG_EMERGENCY}));
    EXPECT_NE(infoRecord.lines[1].find(" - Emergency - "), std::string::npos);
    EXPECT_TRUE(aboveRecord.levels.empty());
}

TEST_F(InHouseLogger, TenWritersAtMost) {
    Record extra;
    {
        CZQXLogger logger(ZQXLOG_INFO, L"", false, 50);
        std::uint32_t ids = 0;
        for (int i = 0; i < 10; ++i) {
            auto* writer = new RecordingLogWriter(record, ZQXLOG_FORMAT_UTF8);
            ASSERT_TRUE(logger.RegisterWriter(writer));
            EXPECT_EQ(writer->GetLogger(), &logger);
            // Each writer gets one bit as its id, in order of registration; ten of them together
            // make 0x3FF.
            EXPECT_EQ(writer->GetId(), 1u << i);
            ids |= writer->GetId();
        }
        EXPECT_EQ(ids, 0x3FFu);
        // This writer lives on the stack, which works only because a refused writer stays with its
        // caller. A logger deletes the writers it accepts.
        RecordingLogWriter eleventh(extra, ZQXLOG_FORMAT_UTF8);
        EXPECT_FALSE(logger.RegisterWriter(&eleventh));
        EXPECT_EQ(eleventh.GetLogger(), nullptr);
        EXPECT_FALSE(logger.RegisterWriter(nullptr));
        logger.Log(ZQXLOG_INFO, "f", "c", "to all ten");
        EXPECT_EQ(record.lines.size(), 10u);
        EXPECT_EQ(record.registered, 10);
        EXPECT_TRUE(extra.lines.empty());
    }
    // Each writer is told and deleted when the logger goes; the refused one
    // stayed with the test.
    EXPECT_EQ(record.unregistered, 10);
    EXPECT_EQ(record.deleted, 10);
    // This single deletion is the end of the local object's scope, not the logger's doing.
    EXPECT_EQ(extra.deleted, 1);
}

// A writer belongs to one logger at a time. As a logger deletes its writers, a second
// registration, even with the same logger, would end in a second deletion.
TEST_F(InHouseLogger, AWriterRegisteredElsewhereIsRefused) {
    CZQXLogger first(ZQXLOG_INFO, L"", false, 50);
    CZQXLogger second(ZQXLOG_INFO, L"", false, 50);
    auto* writer = new RecordingLogWriter(record, ZQXLOG_FORMAT_UTF8);
    ASSERT_TRUE(first.RegisterWriter(writer));
    EXPECT_FALSE(second.RegisterWriter(writer));
    EXPECT_FALSE(first.RegisterWriter(writer));
}

TEST_F(InHouseLogger, EntriesAreRecycledUpToAHundred) {
    CZQXLogger logger(ZQXLOG_INFO, L"", false, 50);
    logger.RegisterWriter(new RecordingLogWriter(record, ZQXLOG_FORMAT_UTF8));
    for (int i = 0; i < 1000; ++i) {
        // The recording writer answers false, so the entry is back in the free list before the
        // next call needs one. The record holds copies of the text, which the reuse does not
        // touch.
        logger.Log(ZQXLOG_INFO, "f", "c", "line %d", i);
    }
    // One entry serves every line in turn.
    EXPECT_EQ(logger.FreeEntryCount(), 1u);
    EXPECT_EQ(logger.KeptEntryCount(), 0u);
    EXPECT_EQ(record.lines.back().substr(23), " - Info      -  - f - c - line 999\r\n");
}

// A writer that logs again from within AddEntry, so that many entries are
// taken at once and all come back when the calls unwind.
class NestingWriter : public CZQXLogWriter {
public:
    void Registered() override {}
    bool Unregistered() override { return false; }
    bool AddEntry(CZQXLogEntry*) override {
        // The outer line brings the depth to 1, and each nested line adds one until the 150th call
        // logs no more. No call has returned by then, so 150 entries are in use together. This
        // needs a logger that can be entered again from AddEntry on the same thread.
        if (++depth < 150) {
            GetLogger()->Log(ZQXLOG_INFO, "f", "c", "nested %d", depth);
        }
        return false;
    }
    void Flush() override {}
    bool FlushFinished() override { return true; }
    std::uint32_t RequiredFormat() override { return ZQXLOG_FORMAT_UTF8; }

    int depth = 0;
};

TEST_F(InHouseLogger, AFullFreeListLetsFurtherEntriesGo) {
    CZQXLogger logger(ZQXLOG_INFO, L"", false, 50);
    auto* writer = new NestingWriter();
    ASSERT_TRUE(logger.RegisterWriter(writer));
    logger.Log(ZQXLOG_INFO, "f", "c", "outer");
    EXPECT_EQ(writer->depth, 150);
    // 150 entries were out at once: 100 wait for reuse, the rest are gone
    // (the sanitizer sees any that leaked).
    EXPECT_EQ(logger.FreeEntryCount(), 100u);
    EXPECT_EQ(logger.KeptEntryCount(), 0u);
}

// A writer that keeps entries: the logger holds them until it goes, and a
// free list that is full lets further unkept entries go.
class KeepingWriter : public CZQXLogWriter {
public:
    void Registered() override {}
    bool Unregistered() override { return false; }
    // The answer decides who holds the entry. True keeps it in the logger, so the stored pointer
    // stays good while the logger lives; after false the logger may reuse it, so no pointer is
    // stored then.
    bool AddEntry(CZQXLogEntry* entry) override {
        if (keep) {
            entries.push_back(entry);
        }
        return keep;
    }
    void Flush() override {}
    bool FlushFinished() override { return true; }
    std::uint32_t RequiredFormat() override { return ZQXLOG_FORMAT_UTF8; }

    bool keep = true;
    std::vector<CZQXLogEntry*> entries;
};

TEST_F(InHouseLogger, KeptEntriesStayUntilTheLoggerGoes) {
    CZQXLogger logger(ZQXLOG_INFO, L"", false, 50);
    auto* writer = new KeepingWriter();
    ASSERT_TRUE(logger.RegisterWriter(writer));
    // More lines than the free list's limit of 100, which shows that the limit does not apply to
    // kept entries.
    for (int i = 0; i < 150; ++i) {
        logger.Log(ZQXLOG_INFO, "f", "c", "kept %d", i);
    }
    EXPECT_EQ(logger.KeptEntryCount(), 150u);
    EXPECT_EQ(logger.FreeEntryCount(), 0u);
    // Kept entries are never reused: each line had an entry of its own.
    EXPECT_STREQ(writer->entries[0]->GetUTF8Text().CStrSafe() + 23, " - Info      -  - f - c - kept 0\r\n");
    // From here on the writer gives entries back: the next one lands in the free list, and the 150
    // kept ones stay where they are.
    writer->keep = false;
    logger.Log(ZQXLOG_INFO, "f", "c", "free");
    EXPECT_EQ(logger.FreeEntryCount(), 1u);
    EXPECT_EQ(logger.KeptEntryCount(), 150u);
}

TEST_F(InHouseLogger, NoLoggerNoLine) {
    // The calls below must find no logger, so one left behind by another test would spoil this
    // one.
    ASSERT_EQ(g_pZQXLogger, nullptr);
    ZQXLog(ZQXLOG_ERROR, "f", "c", "dropped %d", 1);
    ZQXLog(ZQXLOG_ERROR, L"f", L"c", L"dropped %d", 2);
    CZQXLogger logger(ZQXLOG_INFO, L"", false, 50);
    logger.RegisterWriter(new RecordingLogWriter(record, ZQXLOG_FORMAT_UTF8));
    g_pZQXLogger = &logger;
    ZQXLog(ZQXLOG_ERROR, "f", "c", "through the pointer");
    // Cleared before the assertion, which leaves the test at once on failure; the global pointer
    // would then outlast the local logger.
    g_pZQXLogger = nullptr;
    // Exactly one line also shows that the two earlier calls were dropped, not held back for a
    // later logger.
    ASSERT_EQ(record.lines.size(), 1u);
    EXPECT_NE(record.lines[0].find("through the pointer"), std::string::npos);
}

}  // namespace
