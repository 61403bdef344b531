/*
 * Runs a session controller on virtual time and lets a test play everything around it. Backend
 * messages are built as FlatBuffers bytes and handed in through the recording connection
 * controller; what the controller sends back is turned into short texts by describe(), and what it
 * tells its observer is kept as texts by the recording client. The doubles for files, installer,
 * parameters and user interface keep the requests and callbacks for the test to inspect or
 * complete. SessionCollaborators owns those doubles, and SessionControllerTest adds scheduler,
 * connection and controller. A test calls create() first, then connect(), accept() and pickUp() as
 * far as it needs, and each of these three clears the records so that only later effects are seen.
 */
#pragma once

#include "service/IFileManager.h"
#include "service/ISessionParams.h"
#include "service/IUnattendedInstaller.h"
#include "service/session/SessionController.h"

#include "common/application/IApplicationMessageHandler.h"
#include "common/logging/ILogger.h"
#include "common/platform/AddressInfo.h"
#include "interprocess/IpcMessage.h"
#include "quillonprotocol/AppletToBackend_generated.h"
#include "quillonprotocol/BackendToApplet_generated.h"

#include "support/RecordingConnectionController.h"
#include "support/RecordingIpcController.h"
#include "support/RecordingMetricsCollector.h"
#include "support/RecordingSink.h"
#include "support/VirtualTimeScheduler.h"
#include "support/macos/FakeSystemFacts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>
#include <variant>
#include <utility>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// The session controller on virtual time, over recording doubles of the
// connection controller, the IPC controller, the metrics collector and the
// attended service's parts.
namespace quillon::service {

// Test names and messages show a state by its name.
inline void PrintTo(ISessionController::State state, std::ostream* out) { *out << ISessionController::toString(state); }

}  // namespace quillon::service

namespace sessiontest {

using Bytes = std::vector<std::uint8_t>;
using quillon::service::ISessionController;
using State = ISessionController::State;
using StopReason = common::AttendedStopReasonType;

// Session parameters held in plain public fields, so a test sets them directly and reads back what
// the controller stored. Getters without a field give an empty or neutral value.
class FakeSessionParams final : public quillon::service::ISessionParams {
public:
    std::string GetSessionRequestUrl() const override { return {}; }
    int GetSessionType() const override { return NoSessionRequest; }
    std::string GetPinCode() const override { return {}; }
    // The pin code is dropped, so GetPinCode() stays empty whatever was set.
    void SetPinCode(const std::string&) const override {}
    std::string GetChannelId() const override { return {}; }
    std::string GetChannelName() const override { return {}; }
    std::string GetCompanyId() const override { return {}; }
    std::string GetProduct() const override { return {}; }
    std::string GetSessionId() const override { return sessionId; }
    void SetSessionId(const std::string& id) override { sessionId = id; }
    std::string GetWebsocketUrl() const override { return websocketUrl; }
    void SetWebsocketUrl(const std::string& url) override { websocketUrl = url; }
    std::string GetFileTransferUrl() const override { return {}; }
    int GetSessionAttendanceType() const override { return UnknownAttendance; }
    std::string GetLastEventId() const override { return lastEventId; }
    void SetLastEventId(const std::string& id) override { lastEventId = id; }
    bool IsServiceMode() const override { return serviceMode; }
    bool IsSessionFromUA() const override { return sessionFromUA; }
    // Presence is derived from the value: an id of 0 means there is none, and below an empty user
    // name means the same. A test therefore sets one field, not two.
    bool HasWtsStartingSessionId() const override { return wtsSessionId != 0; }
    std::uint64_t GetWtsStartingSessionId() const override { return wtsSessionId; }
    bool HasWtsStartingUsername() const override { return !wtsUsername.empty(); }
    std::string GetWtsStartingUsername() const override { return wtsUsername; }
    bool GetAgentScreenShareStatus() const override { return agentScreenShare; }
    void SetAgentScreenShareStatus(const bool& started) override { agentScreenShare = started; }
    // This status is true when the customer has paused sharing, whereas the agent's status above
    // is true when sharing has started. The two flags run in opposite directions.
    bool GetCustomerScreenShareStatus() const override { return customerPausedScreenShare; }
    void SetCustomerScreenShareStatus(const bool& paused) override { customerPausedScreenShare = paused; }
    // The interface declares this setter const, which is why logonChanges is mutable. Every change
    // is appended, so repeats and their order stay visible.
    void SetLogonSessionChangeEvent(std::uint32_t state) const override { logonChanges.push_back(state); }

    std::string sessionId = "S-1";
    std::string websocketUrl = "wss://backend.example/session";
    std::string lastEventId;
    bool serviceMode = false;
    bool sessionFromUA = false;
    std::uint64_t wtsSessionId = 0;
    std::string wtsUsername;
    bool agentScreenShare = false;
    bool customerPausedScreenShare = false;
    mutable std::vector<std::uint32_t> logonChanges;
};

// A file manager with a real table of transfer records that keeps every
// listing, upload and download asked of it for the test to complete, and
// notes on which thread progress reached the table.
class RecordingFileManager final : public quillon::service::IFileManager {
public:
    // One upload asked for, with its three callbacks. Nothing calls them here; the test does so to
    // play progress, success or failure.
    struct Upload {
        std::string guid;
        FileInfoCallback onDone;
        FileInfoCallback onFailed;
        ProgressCallback onProgress;
    };
    struct Download {
        std::string guid;
        std::string path;
        ProgressCallback onProgress;
    };

    // The listing stays open until the test calls the stored callback, so the test decides when,
    // and whether, it completes.
    void getFolderContentAsync(const std::string& path, FolderContentCallback callback) override {
        listings.push_back({path, std::move(callback)});
    }
    // Returns at once even when listings are pending; waiting would block for good, as only the
    // test completes them.
    void waitForListings() override {}
    // Only the files in `files` (path to size) exist; the file manager sends
    // nothing else.
    void prepareFileSending(std::string path, common::TransferType transferType, FileInfoCallback callback) override {
        // The path must match a key exactly. For an unknown path the callback is not called, no
        // record is made and no guid is used up.
        const auto file = files.find(path);
        if (file == files.end()) {
            return;
        }
        common::FileTransferInfo record;
        // The counter is raised before use, so the first file prepared is "guid-1" and the second
        // "guid-2".
        record.guid = "guid-" + std::to_string(++_made);
        record.path = path;
        // Takes what follows the last slash: in "/a/b.txt" the slash is at 2, so the name starts
        // at 3 and is "b.txt". Without a slash, npos + 1 wraps to 0 and the whole path is the
        // name.
        record.name = path.substr(path.rfind('/') + 1);
        record.size = file->second;
        record.transferType = transferType;
        // The record enters the table before the callback runs, so the callback can already look
        // it up by guid. The callback runs within this call, on the caller's thread.
        table[record.guid] = record;
        callback(record);
    }
    void sendFile(const std::string& guid, FileInfoCallback onDone, FileInfoCallback onFailed,
                  ProgressCallback onProgress) override {
        uploads.push_back({guid, std::move(onDone), std::move(onFailed), std::move(onProgress)});
    }
    // Only notes the guid: the table record and the stored upload remain, so a test can still call
    // that upload's callbacks after the cancellation.
    void cancelFileSending(const std::string& guid) override { cancelled.push_back(guid); }
    void downloadFile(const std::string& guid, const std::string& path, ProgressCallback onProgress) override {
        downloads.push_back({guid, path, std::move(onProgress)});
    }
    void updateFileProgress(const std::string& guid, std::int64_t transferred) override {
        // The thread is noted before the lookup, so progress for an unknown guid counts here too
        // although it changes no record.
        progressThreads.push_back(std::this_thread::get_id());
        if (const auto record = table.find(guid); record != table.end()) {
            record->second.progress = transferred;
        }
    }
    void addFileInfo(const std::string& guid, const common::FileTransferInfo& info) override {
        // emplace leaves an existing record as it is, so adding a guid a second time has no
        // effect; updateFileInfo() is the way to replace one.
        table.emplace(guid, info);
    }
    void updateFileInfo(const std::string& guid, const common::FileTransferInfo& info) override {
        // An unknown guid is ignored, so an update cannot create a record.
        if (const auto record = table.find(guid); record != table.end()) {
            record->second = info;
        }
    }
    common::FileTransferInfo getFileInfo(const std::string& guid) override {
        const auto record = table.find(guid);
        // Gives a copy, so changing it does not touch the table. An unknown guid yields a default
        // record, not an error.
        return record != table.end() ? record->second : common::FileTransferInfo();
    }

    std::map<std::string, std::int64_t> files;
    std::map<std::string, common::FileTransferInfo> table;
    std::vector<std::pair<std::string, FolderContentCallback>> listings;
    std::vector<Upload> uploads;
    std::vector<Download> downloads;
    std::vector<std::string> cancelled;
    std::vector<std::thread::id> progressThreads;

private:
    int _made = 0;
};

// Passes each install request on to a list that the fixture owns. The installer itself is moved
// into the controller, so the test could not reach calls kept inside it.
class FakeInstaller final : public quillon::service::IUnattendedInstaller {
public:
    struct Call {
        std::string downloadUrl;
        std::string additionalCmdArgs;
        Callback callback;
    };

    explicit FakeInstaller(std::vector<Call>& calls) : _calls(calls) {}
    void installUnattended(std::string downloadUrl, std::string additionalCmdArgs, Callback callback) override {
        _calls.push_back({std::move(downloadUrl), std::move(additionalCmdArgs), std::move(callback)});
    }

private:
    // Held by reference, so the list must outlive the installer.
    std::vector<Call>& _calls;
};

class RecordingMessageHandler final : public common::IApplicationMessageHandler {
public:
    void processMessage(const std::string& message) override { messages.push_back(message); }
    std::vector<std::string> messages;
};

// Every observer call as a short text: "connecting(false)", "pickedUp", ...
class RecordingClient final : public quillon::service::ISessionControllerClient {
public:
    void onSessionControllerConnecting(bool reconnecting) override {
        // The flag is part of the text, so a first connection and a reconnection compare as
        // different calls.
        calls.push_back(std::string("connecting(") + (reconnecting ? "true" : "false") + ")");
    }
    void onSessionControllerConnected(const interprocess::ipcmessages::ProxyInfo& proxy) override {
        calls.push_back("connected(" + proxy.address + ":" + std::to_string(proxy.port) + " " + proxy.user + "/" +
                        proxy.password + ")");
    }
    void onSessionControllerSessionAccepted() override { calls.push_back("accepted"); }
    void onSessionControllerPickedUp() override { calls.push_back("pickedUp"); }
    void onSessionControllerHold() override { calls.push_back("hold"); }
    void onSessionControllerDisconnecting(const common::AttendedStopReason& reason) override {
        calls.push_back(std::string("disconnecting(") + common::toString(reason.type()) + ")");
    }
    void onSessionControllerDone(const common::AttendedStopReason& reason) override {
        calls.push_back(std::string("done(") + common::toString(reason.type()) + ")");
    }
    void onSessionControllerMediaMessageReceived(const std::string& message) override {
        calls.push_back("media(" + message + ")");
    }
    void onSessionControllerRebootRequestReceived(quillon::service::Reboot::Mode mode) override {
        // The mode appears as its number, so an expected text depends on the order of the enum's
        // values.
        calls.push_back("reboot(" + std::to_string(static_cast<int>(mode)) + ")");
    }
    void onSessionControllerServiceModeRequestReceived(const std::string& user, const std::string& password) override {
        calls.push_back("serviceMode(" + user + "/" + password + ")");
    }
    void onSessionControllerUserCredentialRequest() override { calls.push_back("userCredentials"); }
    void onSessionControllerOpenWebsite(const std::string& browser, const std::string& url) override {
        calls.push_back("website(" + browser + " " + url + ")");
    }
    void onSessionControllerChatMessageReceived(const std::string& message, bool history) override {
        // A live line "hi" becomes "chat(hi)" and one from the history "chat(hi, history)".
        // setClipboard below marks a forced paste in the same way.
        calls.push_back("chat(" + message + (history ? ", history)" : ")"));
    }
    void onSessionControllerInjectQlnV4Credentials() override { calls.push_back("injectQlnV4"); }
    void onSessionControllerEnableClipboardSyncReceived(bool enable) override {
        calls.push_back(std::string("clipboardSync(") + (enable ? "true" : "false") + ")");
    }
    void onSessionControllerSetTextClipboardReceived(const std::string& text, bool forcePaste) override {
        calls.push_back("setClipboard(" + text + (forcePaste ? ", force)" : ")"));
    }
    void onSessionControllerPauseRcRequested() override { calls.push_back("pauseRc"); }
    void onSessionControllerResumeRcRequested() override { calls.push_back("resumeRc"); }
    void onSessionControllerResetRcPauseRequested() override { calls.push_back("resetRcPause"); }
    void onSessionControllerFileBrowserPermissionRequested() override { calls.push_back("fileBrowserPermission"); }
    void onSessionControllerScreenShare(interprocess::ipcmessages::ScreenShare::State state) override {
        calls.push_back(std::string("screenShare(") + interprocess::ipcmessages::toString(state) + ")");
    }

    // All calls share one list, so a test can check the order between different kinds of call as
    // well.
    std::vector<std::string> calls;
};

namespace backend = QuillonProtocol::Channels::BackendToApplet;
namespace sessionevents = QuillonProtocol::Session::SessionEvents;
namespace customercommands = QuillonProtocol::Customer::CustomerCommands;
namespace applet = QuillonProtocol::Channels::AppletToBackend;
namespace sessioncommands = QuillonProtocol::Session::SessionCommands;
namespace customerevents = QuillonProtocol::Customer::CustomerEvents;

// Messages the backend sends, built with the generated builders.
template <typename Make>
Bytes backendMessage(Make make) {
    // 256 is only the initial size; the builder grows when a message needs more.
    flatbuffers::FlatBufferBuilder builder(256);
    // make builds the payload and returns its union tag with its offset. It has to finish before
    // CreateMessage starts, because FlatBuffers tables cannot be built inside one another.
    const auto [member, payload] = make(builder);
    builder.Finish(backend::CreateMessage(builder, member, payload));
    // The builder owns the finished buffer and frees it on return, so the bytes are copied out.
    return Bytes(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
}

inline Bytes heartbeat() {
    return backendMessage([](flatbuffers::FlatBufferBuilder& b) {
        return std::make_pair(backend::Payload::Heartbeat, backend::CreateHeartbeat(b).Union());
    });
}

inline Bytes accepted() {
    return backendMessage([](flatbuffers::FlatBufferBuilder& b) {
        // "S-1" is also the default session id of FakeSessionParams; a test that changes the
        // parameter still receives "S-1" in these messages.
        return std::make_pair(backend::Payload::ConnectToSessionAccepted,
                              backend::CreateConnectToSessionAcceptedDirect(b, "S-1").Union());
    });
}

inline Bytes rejected() {
    return backendMessage([](flatbuffers::FlatBufferBuilder& b) {
        return std::make_pair(backend::Payload::ConnectToSessionRejected,
                              backend::CreateConnectToSessionRejected(b).Union());
    });
}

template <typename MakeEvent>
Bytes sessionEvent(const std::string& id, sessionevents::SessionEvent type, MakeEvent makeEvent) {
    // The inner event is made first and then wrapped in the session event payload. The type given
    // must match the table that makeEvent builds, since nothing here compares them.
    return backendMessage([&](flatbuffers::FlatBufferBuilder& b) {
        const auto event = makeEvent(b);
        return std::make_pair(backend::Payload::QuillonProtocol_Session_SessionEvents_SessionEventPayload,
                              sessionevents::CreateSessionEventPayloadDirect(b, id.c_str(), 0, "S-1", type, event)
                                  .Union());
    });
}

// With the default id, two calls produce events with the same id. A test that needs two separate
// events passes its own ids; the helpers below follow the same pattern.
inline Bytes pickedUp(const std::string& technician, const std::string& id = "ev-pick") {
    return sessionEvent(id, sessionevents::SessionEvent::PickedUp, [&](flatbuffers::FlatBufferBuilder& b) {
        return sessionevents::CreatePickedUpDirect(b, technician.c_str()).Union();
    });
}

inline Bytes putOnHold(const std::string& id = "ev-hold") {
    return sessionEvent(id, sessionevents::SessionEvent::PutOnTechnicalHold, [](flatbuffers::FlatBufferBuilder& b) {
        return sessionevents::CreatePutOnTechnicalHold(b).Union();
    });
}

inline Bytes returnedFromHold(const std::string& id = "ev-back") {
    return sessionEvent(id, sessionevents::SessionEvent::ReturnedFromTechnicalHold,
                        [](flatbuffers::FlatBufferBuilder& b) {
                            return sessionevents::CreateReturnedFromTechnicalHold(b).Union();
                        });
}

inline Bytes ended(sessionevents::EndReason reason, const std::string& id = "ev-end") {
    return sessionEvent(id, sessionevents::SessionEvent::Ended, [reason](flatbuffers::FlatBufferBuilder& b) {
        return sessionevents::CreateEnded(b, reason).Union();
    });
}

// The id has no default here, so each chat line is named by the test. The source is the technician
// unless another is given.
inline Bytes chatLine(const std::string& text, const std::string& id,
                      sessionevents::MessageSource source = sessionevents::MessageSource::Technician) {
    return sessionEvent(id, sessionevents::SessionEvent::ChatMessageReceived, [&](flatbuffers::FlatBufferBuilder& b) {
        return sessionevents::CreateChatMessageReceivedDirect(b, source, text.c_str()).Union();
    });
}

inline Bytes mediaMessage(const std::string& text) {
    return backendMessage([&](flatbuffers::FlatBufferBuilder& b) {
        return std::make_pair(backend::Payload::MediaMessage,
                              backend::CreateMediaMessageDirect(b, "S-1", "tech", text.c_str()).Union());
    });
}

inline Bytes unattendedInstallRequest(const std::string& downloadUrl, const std::string& arguments) {
    return backendMessage([&](flatbuffers::FlatBufferBuilder& b) {
        // The request table is complete before the command payload that refers to it is begun,
        // again because tables cannot nest while being built.
        const auto request =
            customercommands::CreateUnattendedInstallRequestDirect(b, downloadUrl.c_str(), arguments.c_str());
        return std::make_pair(
            backend::Payload::QuillonProtocol_Customer_CustomerCommands_CustomerCommandPayload,
            customercommands::CreateCustomerCommandPayload(b, customercommands::CustomerCommand::UnattendedInstallRequest,
                                                           request.Union())
                .Union());
    });
}

inline Bytes customerCommand(customercommands::CustomerCommand type) {
    return backendMessage([type](flatbuffers::FlatBufferBuilder& b) {
        // The untyped offset lets both branches share one variable. Only the two polling commands
        // suit this helper: any type other than the start command gets the body of the stop
        // command.
        flatbuffers::Offset<void> command;
        if (type == customercommands::CustomerCommand::StartSystemInfoPolling) {
            command = customercommands::CreateStartSystemInfoPolling(b).Union();
        } else {
            command = customercommands::CreateStopSystemInfoPolling(b).Union();
        }
        return std::make_pair(backend::Payload::QuillonProtocol_Customer_CustomerCommands_CustomerCommandPayload,
                              customercommands::CreateCustomerCommandPayload(b, type, command).Union());
    });
}

// What a message to the backend is, as a short text: "Heartbeat",
// "ConnectToSession", "CustomerSessionEnd", "RcStateChangeEvent(2)" (the
// remote-control state), "LoginScreenEvent(2)" (its wire value),
// "UnattendedDeployMessage(0)", "ComponentFailure(1)".
inline std::string describe(const Bytes& bytes) {
    // Malformed bytes are turned into a text instead of being read, so a comparison shows them as
    // a plain mismatch. The null argument means that no file identifier is expected.
    flatbuffers::Verifier verifier(bytes.data(), bytes.size());
    if (!verifier.VerifyBuffer<applet::Message>(nullptr)) {
        return "not a message";
    }
    const auto* message = applet::GetMessage(bytes.data());
    switch (message->payload_type()) {
        case applet::Payload::QuillonProtocol_Session_SessionCommands_SessionCommandPayload: {
            const auto* command = message->payload_as_QuillonProtocol_Session_SessionCommands_SessionCommandPayload();
            std::string name = sessioncommands::EnumNameSessionCommand(command->command_type());
            // The typed accessor gives null unless the command is of that type, so other commands
            // keep their bare name. Any action but the pause is shown as "(resume)".
            if (const auto* share = command->command_as_CustomerScreenShareCommand()) {
                name += share->action_type() == sessioncommands::ScreenShareAction::PauseScreenShare ? "(pause)"
                                                                                                    : "(resume)";
            }
            return name;
        }
        case applet::Payload::QuillonProtocol_Customer_CustomerEvents_CustomerEventPayload: {
            const auto* event = message->payload_as_QuillonProtocol_Customer_CustomerEvents_CustomerEventPayload();
            std::string name = customerevents::EnumNameCustomerEvent(event->event_type());
            if (const auto* rc = event->event_as_RcStateChangeEvent()) {
                const auto* paused = rc->state_as_RcStatePaused();
                // 0 stands for a state that is not paused, and a paused one shows its reason plus
                // 1. Reason 0 thus gives "(1)" and reason 1 gives "(2)"; without the shift, reason
                // 0 would look like not paused.
                name += "(" + std::to_string(paused != nullptr ? paused->reason() + 1 : 0) + ")";
            } else if (const auto* login = event->event_as_LoginScreenEvent()) {
                name += "(" + std::to_string(login->state()) + ")";
            } else if (const auto* deploy = event->event_as_UnattendedDeployMessage()) {
                name += "(" + std::to_string(deploy->state()) + ")";
            } else if (const auto* failure = event->event_as_ComponentFailure()) {
                name += "(" + std::to_string(failure->failureType()) + ")";
            }
            // An event of none of the four types above is described by its name alone.
            return name;
        }
        case applet::Payload::QuillonProtocol_FileTransfer_FileBrowserResponses_FileBrowserResponsePayload: {
            const auto* response =
                message->payload_as_QuillonProtocol_FileTransfer_FileBrowserResponses_FileBrowserResponsePayload();
            // A file browser answer is named after the response inside, not after the payload that
            // wraps it.
            return QuillonProtocol::FileTransfer::FileBrowserResponses::EnumNameFileBrowserResponse(
                response->response_type());
        }
        // Payloads without an inner command, event or response, such as a heartbeat, go by the
        // name of the payload itself.
        default: return applet::EnumNamePayload(message->payload_type());
    }
}

// Keeps one text per message in sending order, so a whole exchange can be compared with a list of
// names.
inline std::vector<std::string> describe(const std::vector<Bytes>& messages) {
    std::vector<std::string> names;
    for (const auto& message : messages) {
        names.push_back(describe(message));
    }
    return names;
}

// The attended service's parts that a session controller is built over, as
// recording doubles, and an observer of it; the Mac is "Anna's Mac" at
// 192.168.1.20. A fixture that inherits them keeps them until its own
// members, the controller among them, are gone.
class SessionCollaborators {
protected:
    // The facts are filled in before makeController() hands them to AddressInfo, so the controller
    // sees this host name and address from its start.
    SessionCollaborators() {
        facts->hostName = "Anna's Mac";
        facts->addresses = {testsupport::ipv4Address("en0", 192, 168, 1, 20),
                            testsupport::linkAddress("en0", {0x3c, 0x22, 0xfb, 0x10, 0x20, 0x30})};
    }

    // A controller over them and the connection controller, its silence
    // measured on the clock; the observer is subscribed.
    std::unique_ptr<quillon::service::SessionController> makeController(
        common::ITaskScheduler& scheduler, std::unique_ptr<common::IConnectionController> connectionController,
        std::shared_ptr<common::ISteadyClock> clock) {
        auto made = ISessionController::create(
            scheduler, std::move(connectionController), std::make_unique<FakeInstaller>(installations),
            std::make_unique<common::AddressInfo>(facts), fileManager, params, ipc, remoteControl, metrics,
            common::ILogger::create("SessionController"), std::move(clock));
        // The factory returns the interface, while the tests need the concrete class, so ownership
        // is moved over with a cast.
        std::unique_ptr<quillon::service::SessionController> controller(
            dynamic_cast<quillon::service::SessionController*>(made.release()));
        // A null controller is returned without subscribing, so that the caller's assertion
        // reports it instead of a crash here.
        if (controller) {
            controller->subscribe(&client);
        }
        return controller;
    }

    FakeSessionParams params;
    RecordingFileManager fileManager;
    testsupport::RecordingIpcController ipc;
    std::shared_ptr<testsupport::RecordingMetricsCollector> metrics =
        std::make_shared<testsupport::RecordingMetricsCollector>();
    std::shared_ptr<RecordingMessageHandler> remoteControl = std::make_shared<RecordingMessageHandler>();
    std::shared_ptr<testsupport::FakeSystemFacts> facts = std::make_shared<testsupport::FakeSystemFacts>();
    // Filled by the FakeInstaller inside the controller, and still readable after the controller
    // is gone.
    std::vector<FakeInstaller::Call> installations;
    RecordingClient client;
};

class SessionControllerTest : public testing::Test, protected SessionCollaborators {
protected:
    // The observer is unsubscribed before the controller is destroyed, so calls made during its
    // teardown do not reach the client. The controller is null here if a test never called
    // create() or has reset it.
    ~SessionControllerTest() override {
        if (controller) {
            controller->unsubscribe(&client);
        }
        controller.reset();
    }

    // Builds the controller; a test may set the parameters first.
    void create() {
        auto connectionController = std::make_unique<testsupport::RecordingConnectionController>();
        // The plain pointer is taken before ownership moves to the controller. It is valid only as
        // long as that controller lives, and a further create() replaces it.
        connection = connectionController.get();
        // The clock comes from the same scheduler as the tasks, so advancing virtual time also
        // moves the silence the controller measures.
        controller = makeController(*scheduler, std::move(connectionController), scheduler->sharedClock());
        ASSERT_TRUE(controller);
    }
    // Lets the queued events run: each tick runs one task.
    void settle() { scheduler->advance(std::chrono::milliseconds(30)); }
    void advance(std::chrono::milliseconds duration) { scheduler->advance(duration); }
    State state() const { return controller->getState(); }

    // The usual road up to a state; what it sent and observed is cleared
    // afterwards.
    void connect() {
        controller->startSession();
        // The queued start has to run before the connection reports itself connected. One settle()
        // covers 30 milliseconds at one task per one-millisecond tick, so up to thirty queued
        // tasks.
        settle();
        connection->reportConnected();
        settle();
        clearRecords();
    }
    void accept() {
        // Builds on connect(), as pickUp() builds on this one; used out of order, the message
        // would meet the controller in another state than the name suggests.
        connection->reportMessage(accepted());
        settle();
        clearRecords();
    }
    void pickUp() {
        connection->reportMessage(pickedUp("Ben"));
        settle();
        clearRecords();
    }

    // Covers what was sent since the last clearRecords(), not since the start of the test.
    std::vector<std::string> sentNames() const { return describe(connection->sent()); }
    std::vector<std::string> journal() const { return *connection->journal(); }
    // The messages logged at one level so far; stops the log capture.
    std::vector<std::string> logged(common::ILogger::Level level) {
        // Lines logged after this call are not captured, so it belongs after the last action whose
        // log matters. A second call, for another level, still finds the records made before.
        capture.stop();
        std::vector<std::string> messages;
        for (const auto& record : capture.sink().records()) {
            if (record._level == level) {
                messages.push_back(record._message);
            }
        }
        return messages;
    }

    // The messages of one type sent to the user interface, in order.
    template <typename Message>
    std::vector<Message> sentToUi() const {
        std::vector<Message> messages;
        for (const auto& sent : ipc.sent) {
            const auto envelope = interprocess::IpcMessage::FromString(sent.payload);
            // Messages for other roles and payloads that do not parse are passed over. An empty
            // result can therefore also mean that the message went to another role.
            if (sent.role == helper::ApplicationType::AttendedUi && envelope) {
                if (const auto* message = std::get_if<Message>(&envelope->message)) {
                    messages.push_back(*message);
                }
            }
        }
        return messages;
    }

    // Forgets what was sent, journaled, observed and recorded so far.
    void clearRecords() {
        // Uses the connection, so create() must have run. The file manager's records, the
        // installations, the parameters and the captured log are left as they are, and a test has
        // to allow for earlier entries there.
        connection->clearRecords();
        client.calls.clear();
        metrics->records.clear();
        ipc.sent.clear();
        remoteControl->messages.clear();
    }

    // Declared first among the members, so it captures from before the scheduler and the
    // controller exist and is destroyed after them.
    testsupport::LogCapture capture{common::ILogger::Level::Trace};
    // One-millisecond ticks, so that silences can be measured to the
    // millisecond.
    std::shared_ptr<testsupport::VirtualTimeScheduler> scheduler = testsupport::VirtualTimeScheduler::create(1);
    // The scheduler quits when its last queue ends; this one keeps it
    // ticking for the next controller of a test.
    std::unique_ptr<common::ITaskQueue> testQueue = scheduler->getTaskQueue("Test");
    // Not owned, and null until create().
    testsupport::RecordingConnectionController* connection = nullptr;
    // Declared last, so it would go before the scheduler and the queue even without the reset in
    // the destructor.
    std::unique_ptr<quillon::service::SessionController> controller;
};

}  // namespace sessiontest
