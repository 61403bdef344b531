// The media path end to end: the remote-control application with its real
// parts and the media library, against the technician-console stand-in. The
// test relays the offer and the answer as the service and the backend would.
#include "RcDoubles.h"
#include "rc/RCApplication.h"

#include "common/metrics/Tag.h"
#include "support/MemoryParams.h"
#include "support/RecordingMetricsCollector.h"
#include "support/TechnicianConsole.h"
#include "support/ThreadCount.h"
#include "support/VirtualTimeScheduler.h"

#include <gtest/gtest.h>

namespace rctest {
namespace {

using namespace std::chrono_literals;

class MediaPath : public testing::Test {
protected:
    bool until(const std::function<bool()>& condition) {
        return testsupport::tickInRealTimeUntil(*scheduler, condition, 20s);
    }
    std::size_t consoleReportsOf(const std::string& payload) const {
        std::size_t count = 0;
        for (const auto& report : console.reports()) {
            count += testsupport::endpointPayloadIs(report, payload) ? 1 : 0;
        }
        return count;
    }

    std::size_t threadsBefore = testsupport::threadCount();
    std::shared_ptr<testsupport::VirtualTimeScheduler> scheduler = testsupport::VirtualTimeScheduler::create();
    std::unique_ptr<common::ITaskQueue> keepTicking = scheduler->getTaskQueue("Test");
    testsupport::TechnicianConsole console{QUILLON_DATA_CHANNEL_PYTHON_DIR};
    std::shared_ptr<testsupport::RecordingMetricsCollector> metrics =
        std::make_shared<testsupport::RecordingMetricsCollector>();
    testsupport::MemoryParams params;
    RecordingService service;
};

TEST_F(MediaPath, AfterPickUpTheDataChannelCarriesTextsBothWaysUntilTheConsoleCloses) {
    auto parts = rc::RcParts::standard();
    parts.crash = [] {};
    auto app = std::make_unique<rc::RCApplication>(common::IApplication::Arguments{"service"}, *scheduler, params,
                                                   service, metrics, parts);
    const auto send = [&](const ipcmessages::Message& message) {
        app->processMessage(interprocess::IpcMessage::ToString(interprocess::IpcMessage(message)));
    };
    send(ipcmessages::MediaOffer{console.offer()});
    ASSERT_TRUE(app->init());
    send(ipcmessages::ConsoleStateChangedRequest{ipcmessages::ConsoleStateChangedRequest::State::PickedUp});

    // The backend relays the answer to the console.
    ASSERT_TRUE(until([&] { return service.count<ipcmessages::MediaAnswer>() > 0; }));
    const auto answer = service.messages<ipcmessages::MediaAnswer>().front().message;
    ASSERT_TRUE(console.answer(answer));
    ASSERT_TRUE(console.waitForKind("connected", 10s));

    // The component's ping goes out; the console's answer comes back and
    // the channel is reliable: the display list follows.
    ASSERT_TRUE(until([&] { return console.waitForEndpoint("DataChannelTestPing", 1ms).has_value(); }));
    ASSERT_TRUE(until([&] {
        console.waitForEndpoint("MonitorList", 1ms);
        return !metrics->recordsOf(common::metrics::Tag::Health::DataChannelPong).empty() &&
               consoleReportsOf("MonitorList") > 0;
    }));
    const auto list = console.waitForEndpoint("MonitorList", 1s);
    ASSERT_TRUE(list);
    const auto& monitorList = console.reports()[*list];
    const auto* monitors = monitorList.at({"message", "Payload", "Monitors"});
    ASSERT_NE(monitors, nullptr);
    ASSERT_TRUE(monitors->IsArray());
    EXPECT_EQ(monitors->Size(), 1u) << "one display on the emulated machine";
    EXPECT_EQ(monitorList.at({"message", "Payload", "SelectedMonitorId"})->GetInt(), 0);
    EXPECT_NE(monitorList.at({"message", "Payload", "AllMonitors"}), nullptr);

    const auto sharedBefore = service.messages<ipcmessages::DisplayChanged>().size();
    ASSERT_TRUE(console.command(R"({"do":"close"})"));
    ASSERT_TRUE(until([&] {
        const auto changes = service.messages<ipcmessages::DisplayChanged>();
        return changes.size() > sharedBefore && changes.back().state == ipcmessages::ScreenShare::State::CustomerEnded;
    }));
    EXPECT_EQ(service.messages<ipcmessages::DisplayChanged>().back().monitorId, 0xFFFFFFFFu);

    app->stop();
    app.reset();
    EXPECT_EQ(testsupport::threadCount(), threadsBefore) << "the media library's thread is gone";
}

}  // namespace
}  // namespace rctest
