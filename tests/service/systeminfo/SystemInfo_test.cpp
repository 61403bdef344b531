// System-information polling through the session controller, on virtual
// time: what the technician receives for a fixture machine, byte for byte;
// when the samples come, how a stop, a second start and the session's end
// act on them; a sample without JSON form; and the live machine against
// free and df.
#include "service/systeminfo/ISystemInfo.h"

#include "service/session/SessionControllerFixture.h"

#include "common/platform/CPUFeatures.h"
#include "common/platform/NetworkUsage.h"
#include "common/platform/ProcessMetrics.h"
#include "common/platform/ProcessorUsage.h"
#include "common/platform/SystemInformation.h"
#include "support/RunProgram.h"
#include "support/ScopedSystemRoot.h"
#include "support/SystemFixture.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include <unistd.h>

namespace sessiontest {
namespace {

using namespace std::chrono_literals;
using quillon::service::ISystemInfo;
namespace fs = std::filesystem;

// The JSON text of a system-information message; empty for any other.
std::string systemInfoJson(const Bytes& bytes) {
    const auto* message = applet::GetMessage(bytes.data());
    // Reading a union as a type it does not hold gives null, so a message of another kind falls
    // through both steps to the empty string.
    const auto* event = message->payload_as_QuillonProtocol_Customer_CustomerEvents_CustomerEventPayload();
    const auto* info = event != nullptr ? event->event_as_SystemInfoMessage() : nullptr;
    return info != nullptr && info->json() != nullptr ? info->json()->str() : std::string();
}

// The type name under "$" of each text.
std::vector<std::string> kinds(const std::vector<std::string>& texts) {
    std::vector<std::string> names;
    for (const auto& text : texts) {
        rapidjson::Document document;
        document.Parse(text.c_str());
        // A text that does not parse leaves the document null, which is no object. It counts as
        // "?", so an unexpected message shows up in a comparison instead of vanishing.
        names.push_back(document.IsObject() && document.HasMember("data") ? document["data"]["$"].GetString() : "?");
    }
    return names;
}

const std::vector<std::string> kOnePoll = {"ProcessorUsage", "PerformanceInfos", "TrafficInfo", "SystemParameters"};

std::vector<std::string> repeated(const std::vector<std::string>& names, int times) {
    std::vector<std::string> all;
    for (int i = 0; i < times; ++i) {
        all.insert(all.end(), names.begin(), names.end());
    }
    return all;
}

// Start and stop arrive as backend messages on the connection and pass through the controller to
// the poller. The samples go back through the controller to the connection, where takeSent() reads
// them. Time moves on the scheduler's manual clock, so polls fall due without real waiting.
class SystemInfoTest : public SessionControllerTest {
protected:
    // A session the technician works, and the poller beside it.
    void pickUpWith(quillon::service::SystemInfoSources sources = {}) {
        create();
        connect();
        pickUp();
        // The controller must exist first, as the poller is given a reference to it. Sources left
        // empty are filled in: a test that sets only the process source still gets the other
        // samples.
        poller = ISystemInfo::Create(*controller, scheduler->getTaskQueue("SystemInfo"), std::move(sources));
    }
    void command(customercommands::CustomerCommand type) {
        connection->reportMessage(customerCommand(type));
        settle();
    }
    // The system-information texts sent so far, and forgets them.
    std::vector<std::string> takeSent() {
        std::vector<std::string> texts;
        // Messages of other kinds stay in the list as empty texts, so an empty result means that
        // nothing at all was sent since the last call.
        for (const auto& message : connection->sent()) {
            texts.push_back(systemInfoJson(message));
        }
        connection->clearRecords();
        return texts;
    }

    ~SystemInfoTest() override {
        poller.reset();
    }

    std::unique_ptr<ISystemInfo> poller;
};

// The fixture machine, with mount points that are not there: their sizes
// read as 0, so that no real disk's free space enters the texts.
class FixtureMachine {
public:
    FixtureMachine() {
        // The mount table is overwritten in a copy, so the shared fixture stays as it is. Links
        // are copied as links and not followed.
        fs::copy(testsupport::systemFixtureRoot(), _copy.path(),
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        // In a mount table \040 is the octal escape for a space, so the second mount point must
        // read as /Volumes/My Gone.
        _copy.write("proc/mounts", "/dev/disk1s1 /missing apfs rw,local 0 0\n"
                                   "/dev/disk2s1 /Volumes/My\\040Gone msdos rw,nosuid 0 0\n");
    }

private:
    // Declared before the root, which needs its path. Destruction runs backwards, so the root is
    // switched back before the copy goes.
    testsupport::TempDir _copy;
    testsupport::ScopedSystemRoot _root{_copy.path()};
};

TEST_F(SystemInfoTest, TheFixtureMachinesSnapshotAndEachSecondsFourSamplesAreTheExpectedTexts) {
    // Set up before the poller and kept until the end of the test, because the polls read this
    // machine as well as the first snapshot.
    const FixtureMachine machine;
    pickUpWith();
    command(customercommands::CustomerCommand::StartSystemInfoPolling);
    const std::vector<std::string> snapshot = takeSent();

    // The core counts come from the processor the test runs on, not from the fixture, so the
    // expected text has to ask for them.
    const platform::CPUFeatures cores;
    std::ostringstream expected;
    // A plain raw string would end at the first )" and the text after (bookworm has just that,
    // hence the x delimiter.
    expected << R"x({"data":{"operatingEnvironment":{"osName":"Debian GNU/Linux 12 (bookworm)",)x"
             << R"x("osVersion":"Version 12 (Build 6.1.0-18-amd64)",)x"
             << R"("computerName":"Anna's \"Mac\" Book","systemModel":"MacBookPro15,1","systemManufacturer":"Apple",)"
             << R"x("processor":{"name":"Intel(R) Core(TM) i7-8750H CPU @ 2.20GHz","architecture":"x86_64",)x"
             << R"("clockFrequency":2200000000,"coreCount":)" << cores.coreCount
             << R"(,"logicalProcessorCount":)" << cores.logicalProcessorCount
             << R"(,"features":[]},"biosVersion":"220.0.0.0.0","windowsDirectory":"","systemDirectory":"",)"
             // The boot instant of /proc/stat's btime 1700000000.
             << R"("lastBootTime":"2023-11-14T22:13:20"},)"
             << R"("memoryUsage":{"totalPhysicalMemory":17179869184,"freePhysicalMemory":8589934592,)"
             << R"("totalVirtualMemory":12079595520,"freeVirtualMemory":8589934592},)"
             << R"("logicalDrives":[{"name":"/dev/disk1s1","type":"apfs","driveLetter":"","mountPoint":"/missing",)"
             << R"("fileSystem":"","totalSpace":0,"freeSpace":0},{"name":"/dev/disk2s1","type":"msdos",)"
             << R"("driveLetter":"","mountPoint":"/Volumes/My Gone","fileSystem":"","totalSpace":0,"freeSpace":0}],)"
             << R"("$":"SystemParameters"}})";
    ASSERT_EQ(snapshot.size(), 1u);
    EXPECT_EQ(snapshot[0], expected.str());

    // The two steps bracket the due time: nothing by 0.95 s, one poll by 1.05 s.
    advance(950ms);
    EXPECT_TRUE(takeSent().empty()) << "the first poll comes a second after the snapshot";
    advance(100ms);
    const std::vector<std::string> poll = takeSent();
    ASSERT_EQ(poll.size(), 4u);
    // The fixture's files do not change between readings, so usage and traffic come out as zero.
    EXPECT_EQ(poll[0], R"({"data":{"usage":0.0,"$":"ProcessorUsage"}})");
    EXPECT_EQ(poll[1],
              R"({"data":{"performanceInfo":[{"name":"/Applications/Safari.app/Contents/MacOS/Safari","pid":101,)"
              R"("processorUsage":0.0,"physicalMemoryUsage":10485760,"virtualMemoryUsage":104857600},)"
              R"({"name":"","pid":303,"processorUsage":0.0,"physicalMemoryUsage":0,)"
              R"("virtualMemoryUsage":0}],"$":"PerformanceInfos"}})");
    EXPECT_EQ(poll[2], R"({"data":{"bytesSentPerSecond":0,"bytesReceivedPerSecond":0,"$":"TrafficInfo"}})");
    // A poll repeats only the memory part; the environment and the drives come with the snapshot
    // alone.
    EXPECT_EQ(poll[3],
              R"({"data":{"memoryUsage":{"totalPhysicalMemory":17179869184,"freePhysicalMemory":8589934592,)"
              R"("totalVirtualMemory":12079595520,"freeVirtualMemory":8589934592},"$":"SystemParameters"}})");
    advance(1s);
    EXPECT_EQ(kinds(takeSent()), kOnePoll);
}

TEST_F(SystemInfoTest, AStopLetsThePendingPollRunOnceMoreWhenDueAndThenNothing) {
    pickUpWith();
    poller.reset();  // stopping while idle: nothing pending, nothing sent
    EXPECT_TRUE(takeSent().empty());

    poller = ISystemInfo::Create(*controller, scheduler->getTaskQueue("SystemInfo"));
    command(customercommands::CustomerCommand::StartSystemInfoPolling);
    // The snapshot at 0 s and the poll at 1 s make five texts; the next poll is due at 2 s, half a
    // second ahead.
    advance(1500ms);
    EXPECT_EQ(kinds(takeSent()), (std::vector<std::string>{"SystemParameters", "ProcessorUsage", "PerformanceInfos",
                                                           "TrafficInfo", "SystemParameters"}));
    const auto stoppedAt = scheduler->manualClock().now();
    command(customercommands::CustomerCommand::StopSystemInfoPolling);
    // The test does not advance the clock here, so the time passes within the command: about 500
    // ms, from 1.5 s to the poll at 2 s. The limit of 400 ms leaves some slack.
    const auto returnedAt = scheduler->manualClock().now();
    EXPECT_GE(returnedAt - stoppedAt, 400ms) << "the stop waits for the poll that was due next";
    settle();
    EXPECT_EQ(kinds(takeSent()), kOnePoll);
    advance(5s);
    EXPECT_TRUE(takeSent().empty());
}

TEST_F(SystemInfoTest, ASecondStartPollsTwiceASecondUntilTheStopEndsBoth) {
    pickUpWith();
    command(customercommands::CustomerCommand::StartSystemInfoPolling);
    // Each start runs its own series: the first is due at 1, 2 and 3 s, the second, begun at 0.5
    // s, at 1.5, 2.5 and 3.5 s.
    advance(500ms);
    command(customercommands::CustomerCommand::StartSystemInfoPolling);
    takeSent();
    advance(2s);
    // Between 0.5 s and 2.5 s the polls at 1, 1.5, 2 and 2.5 s fall due, the last exactly at the
    // end.
    EXPECT_EQ(kinds(takeSent()), repeated(kOnePoll, 4));
    command(customercommands::CustomerCommand::StopSystemInfoPolling);
    settle();
    // Each series had one poll pending, at 3 s and at 3.5 s, and both still run.
    EXPECT_EQ(kinds(takeSent()), repeated(kOnePoll, 2));
    advance(3s);
    EXPECT_TRUE(takeSent().empty());
}

TEST_F(SystemInfoTest, TheSessionsEndStopsThePollAndASessionNotPickedUpDropsTheSamples) {
    pickUpWith();
    command(customercommands::CustomerCommand::StartSystemInfoPolling);
    connection->reportMessage(putOnHold());
    settle();
    takeSent();
    advance(1s);
    EXPECT_TRUE(takeSent().empty()) << "on hold: polled, not sent";
    const auto warnings = logged(common::ILogger::Level::Warning);
    EXPECT_THAT(warnings, testing::Contains("drop event 'SendProcessorUsage' in 'Connected'"));

    // Picked up again, the session would send samples, so the silence checked last comes from its
    // end and not from the hold.
    connection->reportMessage(returnedFromHold());
    settle();
    controller->stopSession(StopReason::Normal);
    settle();
    takeSent();
    advance(3s);
    EXPECT_TRUE(takeSent().empty()) << "stopped with the session's disconnection";
}

// A process sample that cannot be written goes missing alone.
class NotANumber final : public platform::ProcessMetrics {
public:
    std::vector<platform::ProcessPerformanceInfo> Poll() override {
        platform::ProcessPerformanceInfo info;
        info.name = L"/usr/bin/odd";
        // NaN has no JSON form, so this one record leaves the whole process sample without a text.
        info.processorUsage = std::nan("");
        return {info};
    }
};

TEST_F(SystemInfoTest, ASampleWithoutJsonFormIsDroppedAndTheOthersOfItsPollGoOut) {
    quillon::service::SystemInfoSources sources;
    sources.processMetrics = std::make_unique<NotANumber>();
    pickUpWith(std::move(sources));
    command(customercommands::CustomerCommand::StartSystemInfoPolling);
    takeSent();
    advance(1s);
    EXPECT_EQ(kinds(takeSent()), (std::vector<std::string>{"ProcessorUsage", "TrafficInfo", "SystemParameters"}));
}

// The words of one line of a program's output that starts with `label`.
std::vector<std::string> lineOf(const std::string& output, const std::string& label) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // A backward search from position 0 can match only there, which makes this a prefix test.
        // The first such line wins; without one the result is empty, which the callers catch by
        // its size.
        if (line.rfind(label, 0) == 0) {
            std::istringstream words(line);
            std::vector<std::string> fields;
            for (std::string word; words >> word;) {
                fields.push_back(word);
            }
            return fields;
        }
    }
    return {};
}

TEST_F(SystemInfoTest, OnThisMachineTheSamplesAgreeWithFreeAndDf) {
    pickUpWith();
    command(customercommands::CustomerCommand::StartSystemInfoPolling);
    rapidjson::Document snapshot;
    // Without a snapshot, at() throws and the test fails here. Parsing copies the strings, so the
    // temporary text may go.
    snapshot.Parse(takeSent().at(0).c_str());
    const auto& data = snapshot["data"];

    std::string freeOutput;
    ASSERT_EQ(testsupport::runProgram({"/usr/bin/free", "-b"}, &freeOutput), 0);
    const auto free = lineOf(freeOutput, "Mem:");
    ASSERT_GE(free.size(), 2u);
    // Only the total is compared, since free memory moves between the two readings.
    EXPECT_EQ(data["memoryUsage"]["totalPhysicalMemory"].GetUint64(), std::stoull(free[1]));
    std::string dfOutput;
    // The sizes are in bytes, as in the snapshot, and the chosen columns leave just the mount
    // point and the size, so df[1] is the size.
    ASSERT_EQ(testsupport::runProgram({"/usr/bin/df", "-B1", "--output=target,size", "/"}, &dfOutput), 0);
    const auto df = lineOf(dfOutput, "/");
    ASSERT_EQ(df.size(), 2u);
    bool rootListed = false;
    for (const auto& drive : data["logicalDrives"].GetArray()) {
        if (std::string(drive["mountPoint"].GetString()) == "/") {
            // Being listed is not enough: the flag becomes true only if the size agrees too.
            rootListed = drive["totalSpace"].GetUint64() == std::stoull(df[1]);
        }
    }
    EXPECT_TRUE(rootListed);

    advance(1s);
    const auto poll = takeSent();
    // The order is asserted first, because the texts are picked by position below.
    ASSERT_EQ(kinds(poll), kOnePoll);
    rapidjson::Document usage;
    usage.Parse(poll[0].c_str());
    const double load = usage["data"]["usage"].GetDouble();
    EXPECT_TRUE(load >= 0.0 && load <= 100.0) << load;
    rapidjson::Document processes;
    processes.Parse(poll[1].c_str());
    bool ownListed = false;
    for (const auto& process : processes["data"]["performanceInfo"].GetArray()) {
        // The test's own process is one that surely runs during the poll, so it must be in the
        // list.
        ownListed = ownListed || process["pid"].GetUint64() == static_cast<std::uint64_t>(::getpid());
    }
    EXPECT_TRUE(ownListed);
}

}  // namespace
}  // namespace sessiontest
