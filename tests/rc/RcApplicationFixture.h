#pragma once

// One remote-control application on virtual time, with the fake media
// library, doubles of its parts and a recording service.
#include "RcDoubles.h"
#include "rc/RCApplication.h"
#include "rcprotocol/AppletToConsole_generated.h"
#include "rcprotocol/ConsoleToApplet_generated.h"
#include "support/LogCount.h"
#include "support/MemoryParams.h"
#include "support/RecordingMetricsCollector.h"
#include "support/RecordingSink.h"
#include "support/VirtualTimeScheduler.h"
#include "support/macos/FakePrivacyPermissions.h"
#include "support/macos/ScopedDisplays.h"
#include "support/rc/FakeMediaLibrary.h"

#include "common/util/Base64.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rctest {

using Level = common::ILogger::Level;
using ShareState = ipcmessages::ScreenShare::State;
namespace events = QuillonProtocol::RemoteControl::RemoteEvents;
using ConsolePayload = QuillonProtocol::Channels::ConsoleToApplet::Payload;
using AppletPayload = QuillonProtocol::Channels::AppletToConsole::Payload;

// A console message as its text: the payload is built by the function (none
// when it gives a null offset).
inline std::string consoleText(
    std::uint8_t type,
    const std::function<flatbuffers::Offset<void>(flatbuffers::FlatBufferBuilder&)>& payload = nullptr) {
    flatbuffers::FlatBufferBuilder builder;
    // FlatBuffers can't build one table inside another, so the payload has to be finished before
    // MessageBuilder starts the message.
    const auto offset = payload ? payload(builder) : flatbuffers::Offset<void>();
    QuillonProtocol::Channels::ConsoleToApplet::MessageBuilder message(builder);
    // With a null offset the payload field is left out, while the type is still written: the
    // message then names a type and carries no data.
    if (!offset.IsNull()) {
        message.add_payload(offset);
    }
    message.add_payload_type(static_cast<ConsolePayload>(type));
    builder.Finish(message.Finish());
    return common::util::base64Encode(builder.GetBufferPointer(), builder.GetSize());
}

// The pong table is finished without a field set, so its payload type is all it tells the
// receiver.
inline std::string pongText() {
    return consoleText(7, [](flatbuffers::FlatBufferBuilder& builder) {
        return events::DataChannelTestPongBuilder(builder).Finish().Union();
    });
}

class RcApplicationTest : public testing::Test {
protected:
    // A test can still replace the monitors and rects afterwards, as long as it does so before the
    // capturer is made.
    RcApplicationTest() { twoDisplays(doubles); }

    void make() {
        app = std::make_unique<rc::RCApplication>(common::IApplication::Arguments{"service"}, *scheduler, params,
                                                  service, metrics, doubles.parts());
    }
    // A failed init() ends only this helper, because ASSERT_TRUE returns from the function it
    // stands in; the test body goes on unless it checks HasFatalFailure().
    void start() {
        make();
        ASSERT_TRUE(app->init());
    }
    void tick(std::chrono::milliseconds duration = std::chrono::milliseconds(20)) { scheduler->advance(duration); }
    // The message goes in as serialised text, so the application's own parsing is part of what is
    // tested.
    void send(const ipcmessages::Message& message) {
        app->processMessage(interprocess::IpcMessage::ToString(interprocess::IpcMessage(message)));
    }
    // The media session connects: the data channel opens on the main thread.
    void openDataChannel() {
        library.session([](zqxmedialib::IMediaSessionListener& listener) { listener.OnConnected(); });
        tick();
    }
    void pickUp() {
        send(ipcmessages::ConsoleStateChangedRequest{ipcmessages::ConsoleStateChangedRequest::State::PickedUp});
    }

    // The payload types of what went out on the data channel.
    std::vector<int> sentTypes() const {
        std::vector<int> types;
        for (const auto& text : library.endpointMessages()) {
            // GetMessage() only points into the buffer, so bytes has to live until payload_type()
            // has been read.
            const auto bytes = common::util::base64Decode(text);
            types.push_back(static_cast<int>(QuillonProtocol::Channels::AppletToConsole::GetMessage(bytes.data())
                                                 ->payload_type()));
        }
        return types;
    }
    std::size_t sentOfType(AppletPayload type) const {
        const auto types = sentTypes();
        return static_cast<std::size_t>(std::count(types.begin(), types.end(), static_cast<int>(type)));
    }
    // The capture is stopped before the counting, so this belongs after the actions whose log
    // lines are wanted.
    std::size_t logged(Level level, const std::string& message) {
        capture.stop();
        return testsupport::countLogged(capture.sink(), level, message);
    }
    std::vector<ipcmessages::FatalError> fatalErrors() const { return service.messages<ipcmessages::FatalError>(); }
    std::vector<ipcmessages::DisplayChanged> displayChanges() const {
        return service.messages<ipcmessages::DisplayChanged>();
    }

    testsupport::ScopedDisplays displays;
    testsupport::LogCapture capture{Level::Trace};
    std::shared_ptr<testsupport::VirtualTimeScheduler> scheduler = testsupport::VirtualTimeScheduler::create();
    // The scheduler stops ticking once its last queue has gone.
    std::unique_ptr<common::ITaskQueue> keepTicking = scheduler->getTaskQueue("Test");
    testsupport::FakeMediaLibrary library;
    std::shared_ptr<testsupport::FakePrivacyPermissions> permissions =
        std::make_shared<testsupport::FakePrivacyPermissions>();
    // Built from permissions, so it has to stay declared after it.
    testsupport::ScopedPrivacyPermissions scopedPermissions{permissions};
    std::shared_ptr<testsupport::RecordingMetricsCollector> metrics =
        std::make_shared<testsupport::RecordingMetricsCollector>();
    testsupport::MemoryParams params;
    RecordingService service;
    PartsDoubles doubles;
    // Declared last and so destroyed first, while doubles, service and the library still exist;
    // the factories and the UI double refer into doubles.
    std::unique_ptr<rc::RCApplication> app;
};

}  // namespace rctest
