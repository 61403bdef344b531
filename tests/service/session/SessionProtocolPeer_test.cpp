// The session's bytes against the backend stand-in's side of the protocol:
// Python code that flatc generates from the same schema files, run by
// Debian's python3-flatbuffers, reads what the composers write and writes
// what the reader reads.
#include "service/session/protocol/BackendMessageReader.h"
#include "service/session/protocol/MessageComposer.h"

#include "common/logging/ILogger.h"
#include "common/util/Hex.h"

#include "service/session/BackendPeer.h"
#include "service/session/ServiceRecords.h"
#include "support/RecordingSink.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace mc = quillon::service::messagecomposer;
namespace channel = QuillonProtocol::Channels::BackendToApplet;
using quillon::service::ISessionController;
using sessiontest::Listing;
using namespace sessiontest::peer;

// Covers the outgoing direction: each composed message is handed to the Python peer as bytes, and
// the peer's JSON view of it is compared as text.
TEST(SessionProtocolPeerTest, TheBackendReadsEveryMessageTheMacSends) {
    using Command = ISessionController::CustomerScreenSharingCommand;
    // A message is composed while the list is being built, so a case holds finished bytes next to
    // the exact JSON the peer must answer.
    struct Case {
        mc::Message message;
        // Compared character by character, so the form matters as well as the content: no spaces
        // between tokens, keys in sorted order, and "@" first, naming the table that a union
        // holds. A new case has to follow the same form or it fails despite a correct message.
        std::string expected;
    };
    // Several cases pin conversions in the composers. Upload sizes are given in bytes and sent in
    // whole KiB, rounded down: 3 * 1024 + 1023 is 4095 bytes and gives 3, while 1023 gives 0. Some
    // numbers change on the way: login screen event 4 arrives as State 3, and component failure 1
    // as FailureType 2. In the folder listing the entry flagged true becomes a FolderEntry with a
    // name only, and the other a FileEntry with size and time. The system information must keep
    // 100.0 with its decimal point, both in the Json text and once decoded.
    const std::vector<Case> cases = {
        {mc::ComposeHeartbeat(), R"({"Payload":{"@":"Heartbeat"}})"},
        {mc::ComposeConnectToSession("S-1", "", mc::ClientType::MacApplet, false, "Anna’s Mac", "10.0.0.5,192.168.1.9",
                                     "a1b2c3d4e5f6, 0a0b0c0d0e0f"),
         R"({"Payload":{"@":"ConnectToSession","ClientType":3,"ExtraInfo":"","HostName":"Anna’s Mac",)"
         R"("IpAddress":"10.0.0.5,192.168.1.9","IsServiceMode":false,"MacAddresses":"a1b2c3d4e5f6, 0a0b0c0d0e0f",)"
         R"("SessionId":"S-1"}})"},
        {mc::ComposeConnectToSession("S-1", "x", mc::ClientType::MacApplet, true, "", "", ""),
         R"({"Payload":{"@":"ConnectToSession","ClientType":3,"ExtraInfo":"x","HostName":"","IpAddress":"",)"
         R"("IsServiceMode":true,"MacAddresses":"","SessionId":"S-1"}})"},
        {mc::ComposeReportCustomerRebooting("S-2"),
         R"({"Payload":{"@":"QuillonProtocol_Session_SessionCommands_SessionCommandPayload",)"
         R"("Command":{"@":"ReportCustomerRebooting"},"SessionId":"S-2"}})"},
        {mc::ComposeCustomerSessionEnd("S-2"),
         R"({"Payload":{"@":"QuillonProtocol_Session_SessionCommands_SessionCommandPayload",)"
         R"("Command":{"@":"CustomerSessionEnd"},"SessionId":"S-2"}})"},
        {mc::ComposeMediaMessage("S-2", R"({"candidate":"a=1"})"),
         R"({"Payload":{"@":"QuillonProtocol_Session_SessionCommands_SessionCommandPayload",)"
         R"("Command":{"@":"MediaMessage","Body":{"@":"MediaMessageText","Text":"{\"candidate\":\"a=1\"}"}},)"
         R"("SessionId":"S-2"}})"},
        {mc::ComposeSendChatMessage("S-2", "Grüße"),
         R"({"Payload":{"@":"QuillonProtocol_Session_SessionCommands_SessionCommandPayload",)"
         R"("Command":{"@":"SendChatMessage","Message":"Grüße"},"SessionId":"S-2"}})"},
        {mc::ComposeUploadStartedMessage("S-2", "g-1", "a.zip", 3 * 1024 + 1023, false),
         R"({"Payload":{"@":"QuillonProtocol_Session_SessionCommands_SessionCommandPayload",)"
         R"("Command":{"@":"QuillonProtocol_FileTransfer_FileTransferEvents_FileTransferEventPayload",)"
         R"("Kind":{"@":"UploadStarted","AutoDownload":false,"Guid":"g-1","Name":"a.zip","SizeKiB":3,"Source":0}},)"
         R"("SessionId":"S-2"}})"},
        {mc::ComposeUploadStartedMessage("S-2", "g-1", "a.zip", 1023, true),
         R"({"Payload":{"@":"QuillonProtocol_Session_SessionCommands_SessionCommandPayload",)"
         R"("Command":{"@":"QuillonProtocol_FileTransfer_FileTransferEvents_FileTransferEventPayload",)"
         R"("Kind":{"@":"UploadStarted","AutoDownload":true,"Guid":"g-1","Name":"a.zip","SizeKiB":0,"Source":0}},)"
         R"("SessionId":"S-2"}})"},
        {mc::ComposeUploadFinishedMessage("S-2", "g-1"),
         R"({"Payload":{"@":"QuillonProtocol_Session_SessionCommands_SessionCommandPayload",)"
         R"("Command":{"@":"QuillonProtocol_FileTransfer_FileTransferEvents_FileTransferEventPayload",)"
         R"("Kind":{"@":"UploadFinished","Guid":"g-1"}},"SessionId":"S-2"}})"},
        {mc::ComposeDownloadStartedMessage("S-2", "g-2"),
         R"({"Payload":{"@":"QuillonProtocol_Session_SessionCommands_SessionCommandPayload",)"
         R"("Command":{"@":"QuillonProtocol_FileTransfer_FileTransferEvents_FileTransferEventPayload",)"
         R"("Kind":{"@":"DownloadStarted","Guid":"g-2"}},"SessionId":"S-2"}})"},
        {mc::ComposeCancelledMessage("S-2", "g-3"),
         R"({"Payload":{"@":"QuillonProtocol_Session_SessionCommands_SessionCommandPayload",)"
         R"("Command":{"@":"QuillonProtocol_FileTransfer_FileTransferEvents_FileTransferEventPayload",)"
         R"("Kind":{"@":"Cancelled","CancelledBy":0,"Guid":"g-3"}},"SessionId":"S-2"}})"},
        {mc::ComposeSendCustomerScreenShareCommand("S-2", Command::Pause, mc::RemoteAccessType::ViewOnly),
         R"({"Payload":{"@":"QuillonProtocol_Session_SessionCommands_SessionCommandPayload",)"
         R"("Command":{"@":"CustomerScreenShareCommand","Action":{"@":"PauseScreenShare"},"RemoteAccessType":1},)"
         R"("SessionId":"S-2"}})"},
        {mc::ComposeSendCustomerScreenShareCommand("S-2", Command::Resume, mc::RemoteAccessType::RemoteControl),
         R"({"Payload":{"@":"QuillonProtocol_Session_SessionCommands_SessionCommandPayload",)"
         R"("Command":{"@":"CustomerScreenShareCommand","Action":{"@":"ResumeScreenShare"},"RemoteAccessType":0},)"
         R"("SessionId":"S-2"}})"},
        {mc::ComposeSystemInfoMessage("S-2", mc::ProcessorUsage{100.0}),
         R"({"Payload":{"@":"QuillonProtocol_Customer_CustomerEvents_CustomerEventPayload",)"
         R"("Event":{"@":"SystemInfoMessage","Json":"{\"data\":{\"usage\":100.0,\"$\":\"ProcessorUsage\"}}",)"
         R"("JsonDecoded":{"data":{"$":"ProcessorUsage","usage":100.0}}}}})"},
        {mc::ComposeUnattendedDeployMessage(ISessionController::UnattendedDeployEvents::InstallationFailed),
         R"({"Payload":{"@":"QuillonProtocol_Customer_CustomerEvents_CustomerEventPayload",)"
         R"("Event":{"@":"UnattendedDeployMessage","State":2}}})"},
        {mc::ComposeResetMediaConnection(),
         R"({"Payload":{"@":"QuillonProtocol_Customer_CustomerEvents_CustomerEventPayload",)"
         R"("Event":{"@":"ResetMediaConnection"}}})"},
        {mc::ComposeClipboardChanged("line 1\nline 2"),
         R"({"Payload":{"@":"QuillonProtocol_Customer_CustomerEvents_CustomerEventPayload",)"
         R"("Event":{"@":"ClipboardChanged","Text":"line 1\nline 2"}}})"},
        {mc::ComposeAutologonEventMessage(ISessionController::AutologonEvent::Enabled),
         R"({"Payload":{"@":"QuillonProtocol_Customer_CustomerEvents_CustomerEventPayload",)"
         R"("Event":{"@":"AutologonEvent","State":2}}})"},
        {mc::ComposeRcStateChangeEvent(ISessionController::RcState::CustomerControlling),
         R"({"Payload":{"@":"QuillonProtocol_Customer_CustomerEvents_CustomerEventPayload",)"
         R"("Event":{"@":"RcStateChangeEvent","State":{"@":"RcStatePaused","Reason":2}}}})"},
        {mc::ComposeRcStateChangeEvent(ISessionController::RcState::None),
         R"({"Payload":{"@":"QuillonProtocol_Customer_CustomerEvents_CustomerEventPayload",)"
         R"("Event":{"@":"RcStateChangeEvent","State":{"@":"RcStateNone"}}}})"},
        {mc::ComposeLoginScreenEvent(4),
         R"({"Payload":{"@":"QuillonProtocol_Customer_CustomerEvents_CustomerEventPayload",)"
         R"("Event":{"@":"LoginScreenEvent","State":3}}})"},
        {mc::ComposeComponentFailureMessage(1, "init failed"),
         R"({"Payload":{"@":"QuillonProtocol_Customer_CustomerEvents_CustomerEventPayload",)"
         R"("Event":{"@":"ComponentFailure","FailureType":2,"Message":"init failed"}}})"},
        {mc::ComposeServiceStatus(quillon::service::CredentialsNeeded{2}),
         R"({"Payload":{"@":"QuillonProtocol_Customer_CustomerEvents_CustomerEventPayload",)"
         R"("Event":{"@":"ServiceStatus","Status":{"@":"CredentialsNeeded","Reason":2}}}})"},
        {mc::ComposeServiceStatus(quillon::service::AlreadyElevated{}),
         R"({"Payload":{"@":"QuillonProtocol_Customer_CustomerEvents_CustomerEventPayload",)"
         R"("Event":{"@":"ServiceStatus","Status":{"@":"AlreadyElevated"}}}})"},
        {mc::ComposeQlnV4AutoLoginAvailableMessage("anna", "KELVORO"),
         R"({"Payload":{"@":"QuillonProtocol_Customer_CustomerEvents_CustomerEventPayload",)"
         R"("Event":{"@":"QlnV4AutoLoginAvailable","DomainName":"KELVORO","UserName":"anna"}}})"},
        {mc::ComposeQlnV4AutoLoginUnavailableMessage(),
         R"({"Payload":{"@":"QuillonProtocol_Customer_CustomerEvents_CustomerEventPayload",)"
         R"("Event":{"@":"QlnV4AutoLoginUnavailable"}}})"},
        {mc::ComposeForcedSessionTakeoverMessage(),
         R"({"Payload":{"@":"QuillonProtocol_Customer_CustomerEvents_CustomerEventPayload",)"
         R"("Event":{"@":"ForcedSessionTakeover"}}})"},
        {mc::ComposeFolderContentMessage(Listing{"/Users/anna", 0, 0,
                                                 {{"Music", 0, 0, true}, {"a.txt", 2048, 1700000000, false}}, 2}),
         R"({"Payload":{"@":"QuillonProtocol_FileTransfer_FileBrowserResponses_FileBrowserResponsePayload",)"
         R"("Response":{"@":"FolderContent","Entries":[{"Entry":{"@":"FolderEntry","Name":"Music"}},)"
         R"({"Entry":{"@":"FileEntry","LastModified":1700000000,"Name":"a.txt","Size":2048}}],)"
         R"("Path":"/Users/anna","ReservedA":0,"ReservedB":0,"Status":2}}})"},
        {mc::ComposeFileBrowserPermissionResponse(ISessionController::FileBrowserPermission::Granted),
         R"({"Payload":{"@":"QuillonProtocol_FileTransfer_FileBrowserResponses_FileBrowserResponsePayload",)"
         R"("Response":{"@":"PermissionResponse","Permission":1}}})"},
    };
    // All messages go to the peer in a single batch. Its answers carry no key, so a request and
    // its answer belong together by position alone.
    std::vector<std::string> requests;
    for (const Case& c : cases) {
        // A FlatBuffers message may contain any byte, including zero, which a JSON string can't
        // carry directly. Hex digits also need no escaping, so plain concatenation gives valid
        // JSON.
        requests.push_back(R"({"decode":")" + common::util::toHex(c.message) + R"("})");
    }
    const auto answers = askPeer(requests);
    for (std::size_t index = 0; index < cases.size(); ++index) {
        // Uses EXPECT so that one wrong message doesn't hide the others. The index counts from
        // zero in the order of the list: message 0 is the heartbeat, and messages 1 and 2 are the
        // two connect requests.
        EXPECT_EQ(answers[index], cases[index].expected) << "message " << index;
    }
}

namespace events = QuillonProtocol::Session::SessionEvents;
namespace transfers = QuillonProtocol::FileTransfer::FileTransferEvents;
namespace remote = QuillonProtocol::Session::RemoteAccessEvents;

// A session event of a backend message, as the session reads one.
const events::SessionEventPayload* liveEvent(const channel::Message& message) {
    // The generated accessor compares the union's type first and gives null when the payload is
    // something else, such as a heartbeat. The result points into the message's own bytes and is
    // valid only as long as they are.
    return message.payload_as_QuillonProtocol_Session_SessionEvents_SessionEventPayload();
}

// Goes one union further down, from the session event to the file transfer event inside it. The
// event must exist, since it is dereferenced here; an event of another kind gives null.
const transfers::FileTransferEventPayload* transferOf(const events::SessionEventPayload* event) {
    return event->event_as_QuillonProtocol_FileTransfer_FileTransferEvents_FileTransferEventPayload();
}

// The counterpart for remote access: the same precondition on the event and the same null for
// another kind. The returned table holds the access type beside the inner event, so callers read
// both from it.
const remote::RemoteAccessEventPayload* remoteAccessOf(const events::SessionEventPayload* event) {
    return event->event_as_QuillonProtocol_Session_RemoteAccessEvents_RemoteAccessEventPayload();
}

// Covers the incoming direction: the peer encodes a JSON description into bytes,
// readBackendMessage turns them into a message, and the typed accessors must find the values that
// were described.
TEST(SessionProtocolPeerTest, TheMacReadsEveryMessageTheBackendSends) {
    // The check returns void, which the ASSERT macros inside the lambdas need, because they leave
    // the enclosing function with a plain return.
    struct Case {
        std::string request;
        std::function<void(const channel::Message&)> check;
    };
    // The arguments are the event's id, its time, a number that goes with the kind of table, and
    // the table itself. That number has to agree with the table: 3 goes with PickedUp and 4 with
    // Ended, and an accessor for another kind would return null. These nine events are built apart
    // from the cases because they all go into one list of missed events.
    const std::string pickedUp = sessionEvent("e-1", 5, 3, table("Session.SessionEvents.PickedUp",
                                                                  R"("technicianName":"Ben","technicianKind":2)"));
    // Reason 2 is expected to come back as EndReason::TechnicalHoldTimedOut, which ties the number
    // in the JSON to the name in the generated C++ enum.
    const std::string ended = sessionEvent("e-2", 40, 4, table("Session.SessionEvents.Ended", R"("reason":2)"));
    // A table without fields needs no second argument. Its kind is all the information it carries,
    // so the check can only ask whether the matching accessor finds it.
    const std::string hold = sessionEvent("e-3", 9, 5, table("Session.SessionEvents.PutOnTechnicalHold"));
    // Time 7 lies before the 9 of the event ahead of it. The list is deliberately checked by
    // position, so the times need not rise.
    const std::string back = sessionEvent("e-4", 7, 6, table("Session.SessionEvents.ReturnedFromTechnicalHold"));
    // Source 1 is checked below as MessageSource::Technician.
    const std::string chat = sessionEvent(
        "e-5", 11, 10, table("Session.SessionEvents.ChatMessageReceived", R"("source":1,"message":"Hi, Ben here")"));
    const std::string clipboard =
        sessionEvent("e-6", 12, 13, table("Session.SessionEvents.ClipboardSyncToggled", R"("enabled":true)"));
    // Three levels are nested: the session event with kind 14, the transfer event with kind 1, and
    // the upload table. The field autoDownload is left out on purpose, so that the check can see
    // its default.
    const std::string upload = sessionEvent(
        "e-7", 13, 14,
        transferEvent(1, table("FileTransfer.FileTransferEvents.UploadStarted",
                               R"("guid":"g-1","name":"logs.zip","sizeKiB":2048,"source":1)")));
    // The initiator is a table within a table, so its JSON is joined in after the key. The last
    // argument of remoteAccessEvent is the access type, read back below as 1; it belongs to the
    // envelope and not to the Started table.
    const std::string started = sessionEvent(
        "e-8", 14, 15,
        remoteAccessEvent(1,
                          table("Session.RemoteAccessEvents.Started",
                                R"("initiator":)" + table("Session.RemoteAccessEvents.RemoteAccessInitiator",
                                                          R"("name":"x","role":1)")),
                          1));
    // Kind 17 ends the list at index 8, which makes nine events in all; the size check below
    // changes with every event added or removed.
    const std::string recording = sessionEvent("e-9", 15, 17, table("Session.SessionEvents.RecordingStarted"));

    // The first argument of backendMessage goes with the kind of payload, as the kind number does
    // for session events: 2 for an accepted connection, 4 for a live session event, 7 for a
    // customer command. Requests 2 and 6 occur twice, once with and once without an optional
    // field, so that both the value sent and the default are read.
    const std::vector<Case> cases = {
        {backendMessage(1, table("Channels.BackendToApplet.Heartbeat")),
         [](const channel::Message& m) { EXPECT_NE(m.payload_as_Heartbeat(), nullptr); }},
        {backendMessage(2, table("Channels.BackendToApplet.ConnectToSessionAccepted",
                                 R"("sessionId":"S-9","missedEvents":[)" + pickedUp + "," + ended + "," + hold + "," +
                                     back + "," + chat + "," + clipboard + "," + upload + "," + started + "," +
                                     recording + "]")),
         [](const channel::Message& m) {
             const auto* accepted = m.payload_as_ConnectToSessionAccepted();
             // Null here would mean that the payload is of another kind; the assertion stops
             // before the next line dereferences it.
             ASSERT_NE(accepted, nullptr);
             ASSERT_NE(accepted->missedEvents(), nullptr);
             const auto& missed = *accepted->missedEvents();
             // Guards the indexing that follows, where positions 0 to 8 are read without further
             // checks on the size.
             ASSERT_EQ(missed.size(), 9U);
             EXPECT_EQ(missed[0]->id()->str(), "e-1");
             EXPECT_EQ(missed[0]->time(), 5);
             EXPECT_EQ(missed[0]->event_as_PickedUp()->technicianName()->str(), "Ben");
             EXPECT_EQ(missed[1]->event_as_Ended()->reason(), events::EndReason::TechnicalHoldTimedOut);
             // The second event has time 40 although the third has 9, so this also shows that the
             // list arrives in the order sent and isn't sorted by time.
             EXPECT_EQ(missed[1]->time(), 40);
             EXPECT_NE(missed[2]->event_as_PutOnTechnicalHold(), nullptr);
             EXPECT_NE(missed[3]->event_as_ReturnedFromTechnicalHold(), nullptr);
             const auto* line = missed[4]->event_as_ChatMessageReceived();
             ASSERT_NE(line, nullptr);
             EXPECT_EQ(line->source(), events::MessageSource::Technician);
             EXPECT_EQ(line->message()->str(), "Hi, Ben here");
             EXPECT_TRUE(missed[5]->event_as_ClipboardSyncToggled()->enabled());
             // Two steps are needed because the upload sits in a union inside a union: transferOf
             // picks the transfer event, and kind_as_UploadStarted the table within it.
             const auto* uploadStarted = transferOf(missed[6])->kind_as_UploadStarted();
             ASSERT_NE(uploadStarted, nullptr);
             EXPECT_EQ(uploadStarted->guid()->str(), "g-1");
             EXPECT_EQ(uploadStarted->name()->str(), "logs.zip");
             EXPECT_EQ(uploadStarted->sizeKiB(), 2048);
             EXPECT_TRUE(uploadStarted->autoDownload()) << "absent means true";
             EXPECT_EQ(uploadStarted->source(), 1);
             const auto* access = remoteAccessOf(missed[7]);
             ASSERT_NE(access, nullptr);
             EXPECT_EQ(access->event_as_Started()->initiator()->role(), 1);
             // The access type is an enum in the generated code; the cast lets it be compared with
             // the plain number from the request.
             EXPECT_EQ(static_cast<int>(access->remoteAccessType()), 1);
             EXPECT_NE(missed[8]->event_as_RecordingStarted(), nullptr);
         }},
        {backendMessage(2, table("Channels.BackendToApplet.ConnectToSessionAccepted", R"("sessionId":"S-9")")),
         [](const channel::Message& m) {
             ASSERT_NE(m.payload_as_ConnectToSessionAccepted(), nullptr);
             // A list that was left out reads as null and not as an empty vector, so a reader has
             // to test the pointer before it takes the size or loops.
             EXPECT_EQ(m.payload_as_ConnectToSessionAccepted()->missedEvents(), nullptr) << "no missed events";
         }},
        {backendMessage(3, table("Channels.BackendToApplet.ConnectToSessionRejected")),
         [](const channel::Message& m) { EXPECT_NE(m.payload_as_ConnectToSessionRejected(), nullptr); }},
        {backendMessage(4, sessionEvent("e-10", 20, 14,
                                        transferEvent(4, table("FileTransfer.FileTransferEvents.Cancelled",
                                                               R"("guid":"g-2","cancelledBy":1)")))),
         [](const channel::Message& m) {
             // Here the event is the payload itself and not an entry of a list, hence the extra
             // step through liveEvent. From there on the path is the same as for a missed event.
             const auto* cancelled = transferOf(liveEvent(m))->kind_as_Cancelled();
             ASSERT_NE(cancelled, nullptr);
             EXPECT_EQ(cancelled->guid()->str(), "g-2");
             EXPECT_EQ(cancelled->cancelledBy(), 1);
         }},
        {backendMessage(4, sessionEvent("e-11", 21, 14,
                                        transferEvent(5, table("FileTransfer.FileTransferEvents.DownloadFinished",
                                                               R"("guid":"g-3")")))),
         [](const channel::Message& m) {
             EXPECT_EQ(transferOf(liveEvent(m))->kind_as_DownloadFinished()->guid()->str(), "g-3");
         }},
        {backendMessage(4, sessionEvent("e-12", 22, 15,
                                        remoteAccessEvent(2,
                                                          table("Session.RemoteAccessEvents.Ended",
                                                                R"("initiator":)" +
                                                                    table("Session.RemoteAccessEvents."
                                                                          "RemoteAccessInitiator")),
                                                          0))),
         [](const channel::Message& m) {
             const auto* access = remoteAccessOf(liveEvent(m));
             ASSERT_NE(access, nullptr);
             // The initiator table was sent with no fields at all. It still exists as a table, and
             // its role reads as the default 0, unlike the started event above, where 1 was sent.
             EXPECT_EQ(access->event_as_Ended()->initiator()->role(), 0) << "absent means the technician";
             EXPECT_EQ(static_cast<int>(access->remoteAccessType()), 0);
         }},
        {backendMessage(5, table("Channels.BackendToApplet.MediaMessage",
                                 R"("sessionId":"S-9","sender":"console","text":"{\"offer\":1}")")),
         [](const channel::Message& m) {
             // The request escapes the inner quotes because the text is JSON inside JSON. What
             // arrives must be the inner text with the escapes gone, ready to be parsed by itself.
             EXPECT_EQ(m.payload_as_MediaMessage()->text()->str(), R"({"offer":1})");
         }},
        {backendMessage(6, table("Channels.BackendToApplet.RebootRequest")),
         [](const channel::Message& m) { EXPECT_EQ(m.payload_as_RebootRequest()->mode(), 0) << "absent: normal"; }},
        {backendMessage(6, table("Channels.BackendToApplet.RebootRequest", R"("mode":1)")),
         [](const channel::Message& m) { EXPECT_EQ(m.payload_as_RebootRequest()->mode(), 1); }},
        {backendMessage(7, customerCommand(3, table("Customer.CustomerCommands.ServiceModeRequest",
                                                    R"("userName":"admin","password":"pa55 word")"))),
         [](const channel::Message& m) {
             // Customer commands share one payload, with the actual command in a second union, so
             // both accessors must match before a field can be read.
             const auto* request = m.payload_as_QuillonProtocol_Customer_CustomerCommands_CustomerCommandPayload()
                                       ->command_as_ServiceModeRequest();
             ASSERT_NE(request, nullptr);
             EXPECT_EQ(request->userName()->str(), "admin");
             EXPECT_EQ(request->password()->str(), "pa55 word");
         }},
        {backendMessage(7, customerCommand(5, table("Customer.CustomerCommands.UnattendedInstallRequest",
                                                    R"("downloadUrl":"https://dl.example.org/ua","additionalCmdArgs":"-x 1")"))),
         [](const channel::Message& m) {
             const auto* request = m.payload_as_QuillonProtocol_Customer_CustomerCommands_CustomerCommandPayload()
                                       ->command_as_UnattendedInstallRequest();
             ASSERT_NE(request, nullptr);
             // Both strings have to arrive unchanged, including the slashes of the address and the
             // space between the arguments.
             EXPECT_EQ(request->downloadUrl()->str(), "https://dl.example.org/ua");
             EXPECT_EQ(request->additionalCmdArgs()->str(), "-x 1");
         }},
        {backendMessage(7, customerCommand(10, table("Customer.CustomerCommands.SetClipboardText",
                                                     R"("text":"paste me","forcePaste":true)"))),
         [](const channel::Message& m) {
             const auto* set = m.payload_as_QuillonProtocol_Customer_CustomerCommands_CustomerCommandPayload()
                                   ->command_as_SetClipboardText();
             ASSERT_NE(set, nullptr);
             EXPECT_EQ(set->text()->str(), "paste me");
             // Sent as true explicitly, so the check shows that the flag is carried and doesn't
             // rest on its default.
             EXPECT_TRUE(set->forcePaste());
         }},
        {backendMessage(7, customerCommand(2, table("Customer.CustomerCommands.StopSystemInfoPolling"))),
         [](const channel::Message& m) {
             // This command has no fields, so finding it under its own accessor is the whole
             // check.
             EXPECT_NE(m.payload_as_QuillonProtocol_Customer_CustomerCommands_CustomerCommandPayload()
                           ->command_as_StopSystemInfoPolling(),
                       nullptr);
         }},
        {backendMessage(8, table("Channels.BackendToApplet.OpenWebsite",
                                 R"("browser":"Safari","url":"https://example.org/help")")),
         [](const channel::Message& m) {
             EXPECT_EQ(m.payload_as_OpenWebsite()->browser()->str(), "Safari");
             EXPECT_EQ(m.payload_as_OpenWebsite()->url()->str(), "https://example.org/help");
         }},
        {backendMessage(9, fileBrowserCommand(1, table("FileTransfer.FileBrowserCommands.FolderContentRequest",
                                                       R"("path":"/Users/anna/Desktop")"))),
         [](const channel::Message& m) {
             // File browser commands are nested like customer commands. FolderContentRequest and
             // SendFileRequest both carry just a path, so the accessor used is what tells a
             // listing from a transfer.
             EXPECT_EQ(m.payload_as_QuillonProtocol_FileTransfer_FileBrowserCommands_FileBrowserCommandPayload()
                           ->command_as_FolderContentRequest()
                           ->path()
                           ->str(),
                       "/Users/anna/Desktop");
         }},
        {backendMessage(9, fileBrowserCommand(2, table("FileTransfer.FileBrowserCommands.SendFileRequest",
                                                       R"("path":"/Users/anna/a.txt")"))),
         [](const channel::Message& m) {
             EXPECT_EQ(m.payload_as_QuillonProtocol_FileTransfer_FileBrowserCommands_FileBrowserCommandPayload()
                           ->command_as_SendFileRequest()
                           ->path()
                           ->str(),
                       "/Users/anna/a.txt");
         }},
        {backendMessage(9, fileBrowserCommand(3, table("FileTransfer.FileBrowserCommands.PermissionRequest"))),
         [](const channel::Message& m) {
             // A permission request has no fields either; it differs from the two requests above
             // by its kind alone.
             EXPECT_NE(m.payload_as_QuillonProtocol_FileTransfer_FileBrowserCommands_FileBrowserCommandPayload()
                           ->command_as_PermissionRequest(),
                       nullptr);
         }},
    };
    // The reader takes a logger, so one is made for it here. Whatever it writes goes to the
    // capture and plays no part in the result.
    testsupport::LogCapture capture;
    const auto logger = common::ILogger::create("SessionController");
    std::vector<std::string> requests;
    for (const Case& c : cases) {
        requests.push_back(c.request);
    }
    // One batch again, with the directions reversed: each request is a JSON description and each
    // answer the encoded message in hex, or some other text if the peer couldn't encode it.
    const auto answers = askPeer(requests);
    for (std::size_t index = 0; index < cases.size(); ++index) {
        // The lambdas don't know which case they belong to. The trace adds the request to every
        // failure reported in this round, including those from inside the check.
        SCOPED_TRACE(cases[index].request);
        // The bytes need a name of their own: the message is read in place and points into them,
        // so they must live until the check has finished.
        const auto bytes = fromHex(answers[index]);
        const auto* message = quillon::service::readBackendMessage(bytes, *logger);
        // The answer is printed because a null message may stem from what the peer sent back. This
        // assertion sits in the test body and ends the whole test.
        ASSERT_NE(message, nullptr) << answers[index];
        // An ASSERT that fails inside the check leaves only the lambda, so the loop still goes on
        // to the remaining messages.
        cases[index].check(*message);
    }
}

}  // namespace
