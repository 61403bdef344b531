// The in-house runtime's start-up and shut-down, result codes, slots, clocks,
// time stamps and operating-system probe.
#include "inputlib/ManualUptimeClock.h"
#include "inputlib/ZQXOSType.h"
#include "inputlib/ZQXRuntime.h"
#include "inputlib/ZQXTime.h"

#include "macos/SystemVersion.h"
#include "support/ScopedSystemRoot.h"
#include "support/ScopedTimeZone.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

using testsupport::ManualUptimeClock;
using testsupport::ScopedRuntime;

TEST(InHouseRuntime, VersionTexts) {
    const struct {
        unsigned version[4];
        const wchar_t* text;
        const wchar_t* shortText;
    } table[] = {
        {{1, 0, 0, 0}, L"1.0.0.0", L"1.0.0"},
        // The short text leaves the fix number out.
        {{4, 5, 6, 7}, L"4.5.6.7", L"4.5.7"},
        {{0, 0, 0, 0}, L"", L""},
    };
    for (const auto& row : table) {
        // Started and stopped once per row, so each version is set on a fresh runtime, and the
        // checks after the loop find none running.
        ScopedRuntime runtime(row.version[0], row.version[1], row.version[2], row.version[3]);
        ASSERT_TRUE(runtime.started);
        EXPECT_STREQ(ZQXGetVersionText().CStrSafe(), row.text);
        EXPECT_STREQ(ZQXGetShortVersionText().CStrSafe(), row.shortText);
        // The text is digits and points only, so its UTF-8 length equals its wide length.
        EXPECT_EQ(ZQXGetShortVersionTextUTF8().GetLength(), std::wstring(row.shortText).size());
        EXPECT_STREQ(ZQXGetAppName().CStrSafe(), L"Solvane Remote Support");
    }
    // Shut down, nothing stays.
    EXPECT_EQ(ZQXGetVersionText().GetLength(), 0u);
    EXPECT_EQ(ZQXGetAppName().GetLength(), 0u);
}

TEST(InHouseRuntime, MapErrorTable) {
    // Several system errors share one result, such as ENOENT and ENOTDIR. The last two rows show
    // the values passed through unchanged: EBADF, which has no result of its own here, and 0.
    const struct {
        unsigned error;
        ZQXRESULT result;
    } table[] = {
        {EINVAL, 0x83FF0001},  {ESPIPE, 0x83FF0001}, {ENOENT, 0x83FF0002}, {ENOTDIR, 0x83FF0002},
        {EACCES, 0x83FF0005},  {EPERM, 0x83FF0005},  {EROFS, 0x83FF0005},  {ENOMEM, 0x83FF0006},
        {ETIMEDOUT, 0x83FF0007}, {EAGAIN, 0x83FF000B}, {ENOSPC, 0x83FF000C}, {EEXIST, 0x83FF000D},
        {EDEADLK, 0x83FF0011}, {EBADF, EBADF},       {0, 0},
    };
    for (const auto& row : table) {
        EXPECT_EQ(ZQXMapError(row.error), row.result) << row.error;
    }
}

TEST(InHouseRuntime, ThreadLocalSlots) {
    const unsigned long slot = ZQXTlsAlloc();
    ASSERT_NE(slot, ZQX_TLS_INVALID);
    int value = 0;
    // A fresh slot reads as null until this thread sets it.
    EXPECT_EQ(ZQXTlsGetValue(slot), nullptr);
    EXPECT_TRUE(ZQXTlsSetValue(slot, &value));
    EXPECT_EQ(ZQXTlsGetValue(slot), &value);
    EXPECT_TRUE(ZQXTlsFree(slot));
    EXPECT_FALSE(ZQXTlsFree(ZQX_TLS_INVALID));
    EXPECT_FALSE(ZQXTlsSetValue(ZQX_TLS_INVALID, &value));
}

TEST(InHouseRuntime, TicksCountFromStartUpAndWrapIn32Bits) {
    // The clock has to be in place before the runtime starts, so that the start and the later
    // ticks are measured on the same clock. Declared first, it also goes last, after the runtime
    // has stopped.
    ManualUptimeClock clock;
    ScopedRuntime runtime;
    EXPECT_EQ(ZQXTick(), 0u);
    clock.advanceMilliseconds(1500);
    EXPECT_EQ(ZQXTick(), 1500u);
    EXPECT_EQ(ZQXTick64(), 1500u);
    // A step of 2^32 milliseconds: the 32-bit tick comes round to 1500 again, while the 64-bit one
    // counts on.
    clock.advanceMilliseconds(0x100000000ULL);
    EXPECT_EQ(ZQXTick(), 1500u);
    EXPECT_EQ(ZQXTick64(), 0x100000000ULL + 1500);
}

TEST(InHouseTime, ConvBreaksDownTheCount) {
    CZQXTimeEx fields;
    // 1970-01-01 00:00:00.123 UTC: 1601 to 1970 in 100 ns units, plus 123 ms.
    EXPECT_TRUE(fields.Conv(CZQXTime::FromCount(116444736000000000ULL + 1230000)));
    EXPECT_EQ(fields.wYear, 1970);
    EXPECT_EQ(fields.wMonth, 1);
    EXPECT_EQ(fields.wDayOfWeek, 4);  // a Thursday
    EXPECT_EQ(fields.wDay, 1);
    EXPECT_EQ(fields.wHour, 0);
    EXPECT_EQ(fields.wMinute, 0);
    EXPECT_EQ(fields.wSecond, 0);
    EXPECT_EQ(fields.wMilliseconds, 123);
    // 2024-02-29 23:59:59.999 UTC.
    EXPECT_TRUE(fields.Conv(CZQXTime::FromCount(116444736000000000ULL + 1709251199ULL * 10000000 + 9990000)));
    EXPECT_EQ(fields.wYear, 2024);
    EXPECT_EQ(fields.wMonth, 2);
    EXPECT_EQ(fields.wDay, 29);
    EXPECT_EQ(fields.wDayOfWeek, 4);
    EXPECT_EQ(fields.wHour, 23);
    EXPECT_EQ(fields.wMilliseconds, 999);
}

TEST(InHouseTime, BiasIsKeptFor60SecondsOfTicks) {
    ManualUptimeClock clock;
    // A POSIX zone text counts westward, so XST-2 lies two hours ahead of UTC.
    testsupport::ScopedTimeZone east("XST-2");
    ScopedRuntime runtime;
    // The bias is UTC minus local time in 100 ns units, 600000000 to the minute, and so negative
    // east of Greenwich.
    const std::int64_t twoHoursEast = -120LL * 600000000;
    EXPECT_EQ(CZQXTime::Bias(), twoHoursEast);
    // The zone changes; the cached bias stands for the rest of the minute.
    testsupport::ScopedTimeZone west("YST5");
    clock.advanceMilliseconds(30000);
    EXPECT_EQ(CZQXTime::Bias(), twoHoursEast);
    clock.advanceMilliseconds(29999);
    EXPECT_EQ(CZQXTime::Bias(), twoHoursEast);
    // 30000 + 29999 + 1 makes 60000 ms: at 59999 the old bias still stood, and at 60000 the zone
    // is read again.
    clock.advanceMilliseconds(1);
    EXPECT_EQ(CZQXTime::Bias(), 300LL * 600000000);
    // A local stamp is the UTC one minus the bias: five hours behind.
    const CZQXTime utc(false);
    const CZQXTime local(true);
    const std::int64_t difference = static_cast<std::int64_t>(utc.Count()) - static_cast<std::int64_t>(local.Count());
    // The two stamps are taken one after the other, so they may differ from five hours by up to a
    // second.
    EXPECT_NEAR(static_cast<double>(difference), 5.0 * 3600 * 10000000, 10000000.0);
}

// Runs the probe against a temporary system root and a pretended system version. The version is
// shared by the whole process, so the real one is saved when the fixture is built and put back in
// TearDown. The root directory is declared before the object that redirects to it, which needs its
// path.
class OsTypeOnFixture : public testing::Test {
protected:
    void believe(int major, int minor, int patch) { macos::setSystemVersion({major, minor, patch}); }
    void machine(const std::string& arch) { root.write("proc/sys/kernel/arch", arch + "\n"); }
    void server() { root.write("System/Library/CoreServices/ServerVersion.plist", "<plist/>\n"); }
    void TearDown() override { macos::setSystemVersion(previous); }

    testsupport::TempDir root;
    testsupport::ScopedSystemRoot scopedRoot{root.path()};
    const macos::SystemVersion previous = macos::systemVersion();
};

TEST_F(OsTypeOnFixture, VersionCodeServerFlagAndProcessor) {
    machine("x86_64");
    unsigned type = 0;
    unsigned version = 0;
    believe(10, 14, 6);
    ASSERT_TRUE(ZQXOSType(&type, &version));
    EXPECT_EQ(type, 0x3u | 0xC00u | 0x1000000u);
    // One byte each for minor and patch, with the major number above them: 10.14.6 is 0xA0E06.
    EXPECT_EQ(version, (10u << 16) | (14u << 8) | 6u);
    // The file stays for the rest of the test, so the later types without 0x10000 show the flag
    // left out although the file is there.
    server();
    ASSERT_TRUE(ZQXOSType(&type, &version));
    EXPECT_EQ(type, 0x3u | 0xC00u | 0x10000u | 0x1000000u);
    // From 11 on the code is 0xFF00, and the server flag is not named there.
    believe(12, 6, 1);
    ASSERT_TRUE(ZQXOSType(&type, &version));
    EXPECT_EQ(type, 0x3u | 0xFF00u | 0x1000000u);
    EXPECT_EQ(version, (12u << 16) | (6u << 8) | 1u);
    // 10.15 already gets the same code as 12, and 10.8 below gets none. The version pointer may be
    // null when only the type is wanted.
    believe(10, 15, 7);
    ASSERT_TRUE(ZQXOSType(&type, nullptr));
    EXPECT_EQ(type, 0x3u | 0xFF00u | 0x1000000u);
    believe(10, 8, 0);
    ASSERT_TRUE(ZQXOSType(&type, nullptr));
    EXPECT_EQ(type, 0x3u | 0x1000000u);
}

TEST_F(OsTypeOnFixture, ProcessorTypes) {
    believe(10, 13, 0);
    const struct {
        const char* arch;
        bool known;
        unsigned processor;
    } table[] = {{"i686", true, 0}, {"ppc", true, 0x3000000}, {"ppc64", true, 0x4000000}, {"aarch64", false, 0}};
    for (const auto& row : table) {
        machine(row.arch);
        // Both start at 7, a value no known row expects, so the unknown processor can be seen to
        // leave the outputs untouched.
        unsigned type = 7;
        unsigned version = 7;
        EXPECT_EQ(ZQXOSType(&type, &version), row.known) << row.arch;
        // A 32-bit Intel machine adds nothing to the type; the other known processors add their
        // own value above the version code.
        EXPECT_EQ(type, row.known ? (0x3u | 0xB00u | row.processor) : 7u) << row.arch;
        EXPECT_EQ(version, row.known ? 0xA0D00u : 7u) << row.arch;
    }
}

}  // namespace
