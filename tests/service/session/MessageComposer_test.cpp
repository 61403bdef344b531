/*
 * Checks the bytes of outgoing messages field by field, as the receiver will read them. A test
 * composes a message, keeps it in a named variable or table row, and reads it back through a
 * helper that verifies the buffer and steps down the nested unions to the wanted table. Value
 * mappings are tables of input and expected wire number, some with values outside the enumeration.
 * Two outcomes matter beyond the values: a field equal to its schema default is left out of the
 * buffer, and some composers answer an input they have no wire value for with an empty message.
 */
#include "service/session/protocol/MessageComposer.h"

#include "service/session/ServiceRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace mc = quillon::service::messagecomposer;
namespace channel = QuillonProtocol::Channels::AppletToBackend;
namespace commands = QuillonProtocol::Session::SessionCommands;
namespace transfers = QuillonProtocol::FileTransfer::FileTransferEvents;
namespace events = QuillonProtocol::Customer::CustomerEvents;
namespace responses = QuillonProtocol::FileTransfer::FileBrowserResponses;
using quillon::service::ISessionController;
using sessiontest::Listing;
using sessiontest::TransferRecord;

// Whether the table holds the field of that id (counted from 0, a union's
// type and value taking one id each): the ids are the protocol's, so they
// are spelled out here rather than taken from the generated code.
template <typename Table>
bool written(const Table* table, int id) {
    // A FlatBuffers vtable begins with two 16-bit sizes, so field 0 has its slot at byte 4 and
    // each further field 2 bytes on: id 3 is looked up at 4 + 2 * 3 = 10. The cast is needed
    // because generated tables inherit from flatbuffers::Table privately. Presence has to be asked
    // here, since an accessor returns the default for an absent field and so hides the difference.
    return reinterpret_cast<const flatbuffers::Table*>(table)->CheckField(
        static_cast<flatbuffers::voffset_t>(4 + 2 * id));
}

// The message, once the verifier has found it a well-formed buffer of the
// root the backend reads, without identifier or size prefix.
const channel::Message* rootOf(const mc::Message& bytes) {
    flatbuffers::Verifier verifier(bytes.data(), bytes.size());
    // An empty message is how a composer reports that it wrote nothing, so it gives null here just
    // as a malformed buffer does. The null argument means that no file identifier is expected.
    if (bytes.empty() || !verifier.VerifyBuffer<channel::Message>(nullptr)) {
        return nullptr;
    }
    // This copies nothing: the root and every table reached from it stay valid only as long as the
    // caller's bytes do.
    return channel::GetMessage(bytes.data());
}

// The tables point into the bytes: a temporary message would leave them
// dangling.
const channel::Message* rootOf(mc::Message&&) = delete;
// An rvalue prefers these overloads to the const reference ones, so passing a compose call
// directly does not compile. The return type can be plain void because it plays no part in
// overload resolution. A row's bytes reached through a const reference are an lvalue and still
// pick the usable overload.
const void* sessionCommandOf(mc::Message&&) = delete;
const void* transferEventOf(mc::Message&&) = delete;
const void* customerEventOf(mc::Message&&) = delete;
const void* fileBrowserResponseOf(mc::Message&&) = delete;

// Null stands for two cases, a buffer that failed verification and a root holding some other
// payload, because the generated accessor compares the union's type before it casts.
const commands::SessionCommandPayload* sessionCommandOf(const mc::Message& bytes) {
    const auto* root = rootOf(bytes);
    return root ? root->payload_as_QuillonProtocol_Session_SessionCommands_SessionCommandPayload() : nullptr;
}

// File transfer events sit one union deeper than the other helpers look: root, session command,
// then event. A null from the session command step is passed on, so a test needs just one check at
// the end.
const transfers::FileTransferEventPayload* transferEventOf(const mc::Message& bytes) {
    const auto* command = sessionCommandOf(bytes);
    return command ? command->command_as_QuillonProtocol_FileTransfer_FileTransferEvents_FileTransferEventPayload()
                   : nullptr;
}

// Customer events hang directly below the root, not inside a session command, so their tables are
// reached without passing a session id.
const events::CustomerEventPayload* customerEventOf(const mc::Message& bytes) {
    const auto* root = rootOf(bytes);
    return root ? root->payload_as_QuillonProtocol_Customer_CustomerEvents_CustomerEventPayload() : nullptr;
}

// Answers to the file browser are a root payload of their own, beside session commands and
// customer events, though they belong to the same feature as the transfer events.
const responses::FileBrowserResponsePayload* fileBrowserResponseOf(const mc::Message& bytes) {
    const auto* root = rootOf(bytes);
    return root ? root->payload_as_QuillonProtocol_FileTransfer_FileBrowserResponses_FileBrowserResponsePayload()
                : nullptr;
}

TEST(MessageComposerTest, HeartbeatIsRootMemberOneWithAnEmptyTable) {
    const auto bytes = mc::ComposeHeartbeat();
    const auto* root = rootOf(bytes);
    ASSERT_NE(root, nullptr);
    // Union numbers are compared as plain integers because the generated enumerators would follow
    // a reordered schema and the test would still pass. 0 is the union's NONE, so the first member
    // is 1.
    EXPECT_EQ(static_cast<int>(root->payload_type()), 1);
    EXPECT_NE(root->payload_as_Heartbeat(), nullptr);
}

TEST(MessageComposerTest, ConnectToSessionWritesItsArgumentsAndLeavesVersionAndClientIdAbsent) {
    struct Case {
        bool serviceMode;
    };
    // Both values are needed: with false the field must be missing and with true it must be there,
    // which one run alone could not tell from a field that is fixed either way.
    for (const Case& c : {Case{false}, Case{true}}) {
        SCOPED_TRACE(c.serviceMode);
        const auto bytes = mc::ComposeConnectToSession("S-1", "", channel::ClientType::MacApplet, c.serviceMode,
                                                       "Anna's Mac", "10.0.0.5,192.168.1.9",
                                                       "a1b2c3d4e5f6, 0a0b0c0d0e0f");
        const auto* root = rootOf(bytes);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(static_cast<int>(root->payload_type()), 2);
        const auto* connect = root->payload_as_ConnectToSession();
        ASSERT_NE(connect, nullptr);
        EXPECT_EQ(connect->sessionId()->str(), "S-1");
        ASSERT_TRUE(written(connect, 1)) << "the second text goes out even when empty";
        EXPECT_EQ(connect->extraInfo()->str(), "");
        ASSERT_TRUE(written(connect, 2));
        EXPECT_EQ(static_cast<int>(connect->clientType()), 3);
        // False is the schema default, so the flag takes up space just in service mode; the
        // accessor on the next line reads the right value in both runs.
        EXPECT_EQ(written(connect, 3), c.serviceMode);
        EXPECT_EQ(connect->isServiceMode(), c.serviceMode);
        // Ids 4 and 5 are tested for presence and not read, because reading an absent field would
        // give its default and prove nothing about what was sent. The three texts checked after
        // them follow these gaps.
        EXPECT_FALSE(written(connect, 4));
        EXPECT_FALSE(written(connect, 5));
        EXPECT_EQ(connect->hostName()->str(), "Anna's Mac");
        EXPECT_EQ(connect->ipAddress()->str(), "10.0.0.5,192.168.1.9");
        EXPECT_EQ(connect->macAddresses()->str(), "a1b2c3d4e5f6, 0a0b0c0d0e0f");
    }
}

TEST(MessageComposerTest, SessionCommandsCarryTheSessionIdAndTheirMember) {
    struct Case {
        const char* name;
        mc::Message bytes;
        int member;
    };
    // The rows' order matters: the checks after the loop pick the media message as row 2 and the
    // chat message as row 3. New rows belong at the end, or those indexes must move with them. The
    // vector also keeps the bytes alive for the tables read from them.
    const std::vector<Case> cases = {
        {"rebooting", mc::ComposeReportCustomerRebooting("S-2"), 3},
        {"session end", mc::ComposeCustomerSessionEnd("S-2"), 4},
        {"media", mc::ComposeMediaMessage("S-2", "{\"sdp\":\"v=0\"}"), 5},
        {"chat", mc::ComposeSendChatMessage("S-2", "Grüße aus Köln"), 7},
        {"upload started", mc::ComposeUploadStartedMessage("S-2", "g", "f", 0, true), 9},
        {"screen share", mc::ComposeSendCustomerScreenShareCommand(
                             "S-2", ISessionController::CustomerScreenSharingCommand::Pause,
                             mc::RemoteAccessType::RemoteControl),
         10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* command = sessionCommandOf(c.bytes);
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->sessionId()->str(), "S-2");
        EXPECT_EQ(static_cast<int>(command->command_type()), c.member);
        EXPECT_NE(command->command(), nullptr);
    }

    const auto* media = sessionCommandOf(cases[2].bytes)->command_as_MediaMessage();
    ASSERT_NE(media, nullptr);
    // The body is a union, so id 0 is its type and id 1 its value; the text is thus wrapped in a
    // table of its own instead of being a plain string field.
    ASSERT_TRUE(written(media, 0));
    EXPECT_EQ(static_cast<int>(media->body_type()), 1);
    EXPECT_EQ(media->body_as_MediaMessageText()->text()->str(), "{\"sdp\":\"v=0\"}");
    EXPECT_EQ(sessionCommandOf(cases[3].bytes)->command_as_SendChatMessage()->message()->str(), "Grüße aus Köln");
}

// Bytes are divided by 1024 and the fraction dropped, then the result is held within 32 bits. For
// example 1025 gives 1 and 1048575, one byte short of a MiB, gives 1023. 2048 GiB is 2^31 KiB, one
// more than the largest 32-bit value, so it is sent as 2147483647.
TEST(MessageComposerTest, UploadStartedCountsWholeKibAndWritesAutoDownloadOnlyWhenFalse) {
    struct Case {
        std::int64_t sizeBytes;
        bool autoDownload;
        bool sizeWritten;
        std::int32_t sizeKiB;
    };
    const std::vector<Case> cases = {
        {0, true, false, 0},
        {1023, true, false, 0},
        {1024, true, true, 1},
        {1025, false, true, 1},
        {1048575, true, true, 1023},
        {5LL * 1024 * 1024 * 1024, true, true, 5 * 1024 * 1024},
        {-1, true, false, 0},  // rounded toward zero
        {-2048, true, true, -2},
        // Past what 32 bits of KiB hold: the largest size they can say.
        {2048LL * 1024 * 1024 * 1024, true, true, std::numeric_limits<std::int32_t>::max()},
        {std::numeric_limits<std::int64_t>::max(), true, true, std::numeric_limits<std::int32_t>::max()},
        {std::numeric_limits<std::int64_t>::min(), true, true, std::numeric_limits<std::int32_t>::min()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sizeBytes);
        const auto bytes = mc::ComposeUploadStartedMessage("S-3", "guid-1", "report.pdf", c.sizeBytes, c.autoDownload);
        const auto* payload = transferEventOf(bytes);
        ASSERT_NE(payload, nullptr);
        const auto* started = payload->kind_as_UploadStarted();
        ASSERT_NE(started, nullptr);
        EXPECT_EQ(started->guid()->str(), "guid-1");
        EXPECT_EQ(started->name()->str(), "report.pdf");
        // What decides is the KiB count and not the byte count: 1023 bytes come to 0 KiB, which
        // equals the default and is left out, so the receiver cannot tell such a file from an
        // empty one.
        EXPECT_EQ(written(started, 2), c.sizeWritten);
        EXPECT_EQ(started->sizeKiB(), c.sizeKiB);
        // This flag's schema default is true, the reverse of the usual false, so the field is
        // written when automatic download is off. Changing the default would turn the meaning of
        // every message that omits it.
        EXPECT_EQ(written(started, 3), !c.autoDownload);
        EXPECT_EQ(started->autoDownload(), c.autoDownload);
        EXPECT_FALSE(written(started, 4)) << "the source stays the Mac's user";
    }
}


TEST(MessageComposerTest, FileTransferEventsCarryTheGuid) {
    // The values expected below (guid-7, notes.txt, 4 KiB, no automatic download) are the record's
    // own defaults, so changing those defaults means changing this test. The record goes through
    // the overloads that take a whole record; the download and the cancellation pass a bare guid.
    const TransferRecord record;
    const auto startedBytes = mc::ComposeUploadStartedMessage("S-3", record);
    const auto* started = transferEventOf(startedBytes)->kind_as_UploadStarted();
    ASSERT_NE(started, nullptr);
    EXPECT_EQ(started->guid()->str(), "guid-7");
    EXPECT_EQ(started->name()->str(), "notes.txt");
    EXPECT_EQ(started->sizeKiB(), 4);
    EXPECT_FALSE(started->autoDownload());

    const auto finishedBytes = mc::ComposeUploadFinishedMessage("S-3", record);
    const auto* finished = transferEventOf(finishedBytes);
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ(static_cast<int>(finished->kind_type()), 2);
    EXPECT_EQ(finished->kind_as_UploadFinished()->guid()->str(), "guid-7");

    const auto downloadBytes = mc::ComposeDownloadStartedMessage("S-3", "guid-8");
    const auto* download = transferEventOf(downloadBytes);
    ASSERT_NE(download, nullptr);
    EXPECT_EQ(static_cast<int>(download->kind_type()), 3);
    EXPECT_EQ(download->kind_as_DownloadStarted()->guid()->str(), "guid-8");

    const auto cancelledBytes = mc::ComposeCancelledMessage("S-3", "guid-9");
    const auto* cancelled = transferEventOf(cancelledBytes);
    ASSERT_NE(cancelled, nullptr);
    EXPECT_EQ(static_cast<int>(cancelled->kind_type()), 4);
    EXPECT_EQ(cancelled->kind_as_Cancelled()->guid()->str(), "guid-9");
    // Id 1 says who cancelled. Leaving it out makes the receiver read the default, which is the
    // right side for messages sent from here.
    EXPECT_FALSE(written(cancelled->kind_as_Cancelled(), 1)) << "cancelled by the Mac's user";
}

TEST(MessageComposerTest, ScreenShareCommandMapsPauseAndResumeAndKeepsTheRemoteAccessType) {
    using Command = ISessionController::CustomerScreenSharingCommand;
    struct Case {
        Command command;
        std::int16_t remoteAccessType;
        int action;
    };
    // The remote access types 0, 1 and 7 differ from row to row so that a value passed through
    // unchanged can be told from one derived from the action: Pause gives action 1 both with type
    // 0 and with type 7.
    for (const Case& c : {Case{Command::Pause, 0, 1}, Case{Command::Resume, 1, 2}, Case{Command::Pause, 7, 1}}) {
        SCOPED_TRACE(c.remoteAccessType);
        const auto bytes = mc::ComposeSendCustomerScreenShareCommand(
            "S-4", c.command, static_cast<mc::RemoteAccessType>(c.remoteAccessType));
        const auto* share = sessionCommandOf(bytes)->command_as_CustomerScreenShareCommand();
        ASSERT_NE(share, nullptr);
        EXPECT_EQ(static_cast<int>(share->action_type()), c.action);
        EXPECT_NE(share->action(), nullptr);
        EXPECT_EQ(static_cast<int>(share->remoteAccessType()), c.remoteAccessType);
        // Ids 0 and 1 belong to the action union, which puts the remote access type at id 2. Type
        // 0 is the default and stays out of the buffer.
        EXPECT_EQ(written(share, 2), c.remoteAccessType != 0);
    }
    // The value 2 is neither Pause nor Resume. No message is composed for it, since any action
    // sent in its place would pause or resume a session nobody asked to change.
    EXPECT_TRUE(mc::ComposeSendCustomerScreenShareCommand("S-4", static_cast<Command>(2),
                                                          mc::RemoteAccessType::RemoteControl)
                    .empty());
}

TEST(MessageComposerTest, CustomerEventsWithoutFieldsAreEmptyTablesAtTheirMember) {
    struct Case {
        const char* name;
        mc::Message bytes;
        int member;
    };
    // The array behind this braced list lives until the loop ends, so the tables read from a row's
    // bytes stay valid throughout the loop body.
    for (const Case& c : {Case{"reset media", mc::ComposeResetMediaConnection(), 11},
                          Case{"auto-login unavailable", mc::ComposeQlnV4AutoLoginUnavailableMessage(), 19},
                          Case{"forced takeover", mc::ComposeForcedSessionTakeoverMessage(), 20}}) {
        SCOPED_TRACE(c.name);
        const auto* root = rootOf(c.bytes);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(static_cast<int>(root->payload_type()), 4);
        const auto* event = customerEventOf(c.bytes);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(static_cast<int>(event->event_type()), c.member);
        // The type alone is not enough: a union with a type but no value reads as null, so even an
        // event without fields has to carry an empty table.
        EXPECT_NE(event->event(), nullptr);
    }
}

TEST(MessageComposerTest, CustomerEventsWithTextsCarryThemUnchanged) {
    const auto infoBytes = mc::ComposeSystemInfoMessage("S-5", mc::ProcessorUsage{12.5});
    const auto* info = customerEventOf(infoBytes)->event_as_SystemInfoMessage();
    ASSERT_NE(info, nullptr);
    // The text is compared character for character, so the order of the keys and the way the
    // number is printed count too. 12.5 is exact in binary, which keeps rounding out of the
    // comparison.
    EXPECT_EQ(info->json()->str(), R"({"data":{"usage":12.5,"$":"ProcessorUsage"}})");
    // JSON has no notation for NaN, so the reading cannot be put into the envelope and the whole
    // message is dropped rather than sent with a broken or missing value.
    EXPECT_TRUE(mc::ComposeSystemInfoMessage("S-5", mc::ProcessorUsage{std::nan("")}).empty())
        << "an envelope that could not be written";

    const auto clipboardBytes = mc::ComposeClipboardChanged("copied\ntext");
    const auto* clipboard = customerEventOf(clipboardBytes)->event_as_ClipboardChanged();
    ASSERT_NE(clipboard, nullptr);
    EXPECT_EQ(clipboard->text()->str(), "copied\ntext");

    const auto loginBytes = mc::ComposeQlnV4AutoLoginAvailableMessage("anna", "KELVORO");
    const auto* login = customerEventOf(loginBytes)->event_as_QlnV4AutoLoginAvailable();
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->userName()->str(), "anna");
    EXPECT_EQ(login->domainName()->str(), "KELVORO");
}

// The single int or byte field 0 of a customer event, with whether it was
// written.
struct StateField {
    // Kept beside the value because 0 is also what an absent field reads as: {false, 0} means the
    // default was left out, a different buffer from one that spells out a 0.
    bool written;
    int value;
};

TEST(MessageComposerTest, StateMappingsOfTheCustomerEvents) {
    using Deploy = ISessionController::UnattendedDeployEvents;
    using Autologon = ISessionController::AutologonEvent;
    struct Case {
        const char* name;
        mc::Message bytes;
        int member;
        StateField state;
    };
    // These two take an int and cast it, which lets the table feed in values such as 7 or -1 that
    // a caller could pass only by a cast.
    const auto deploy = [](int value) { return mc::ComposeUnattendedDeployMessage(static_cast<Deploy>(value)); };
    const auto autologon = [](int value) { return mc::ComposeAutologonEventMessage(static_cast<Autologon>(value)); };
    // The three mappings differ in how they treat strangers. Deploy keeps 0 and 1 and turns all
    // else into 2, a failure. Autologon exchanges 1 and 2 and turns all else into 0. Login screen
    // events are shifted down by one, so 4 becomes 3, and values outside 1 to 4 give no message.
    const std::vector<Case> cases = {
        {"deploy started", deploy(0), 3, {false, 0}},
        {"deploy succeeded", deploy(1), 3, {true, 1}},
        {"deploy failed", deploy(2), 3, {true, 2}},
        {"deploy other", deploy(7), 3, {true, 2}},
        {"deploy negative", deploy(-1), 3, {true, 2}},
        {"autologon 1", autologon(1), 13, {true, 2}},
        {"autologon 2", autologon(2), 13, {true, 1}},
        {"autologon 0", autologon(0), 13, {false, 0}},
        {"autologon other", autologon(3), 13, {false, 0}},
        {"screen lock", mc::ComposeLoginScreenEvent(1), 15, {false, 0}},
        {"screen unlock", mc::ComposeLoginScreenEvent(2), 15, {true, 1}},
        {"sign-out", mc::ComposeLoginScreenEvent(3), 15, {true, 2}},
        {"sign-in", mc::ComposeLoginScreenEvent(4), 15, {true, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* event = customerEventOf(c.bytes);
        ASSERT_NE(event, nullptr);
        ASSERT_EQ(static_cast<int>(event->event_type()), c.member);
        StateField state{};
        // The three tables are unrelated types with the same field at id 0, so each is tried in
        // turn; the accessors return null for any type but the stored one. The last branch stops
        // the test if a row's member is none of the three.
        if (const auto* table = event->event_as_UnattendedDeployMessage()) {
            state = {written(table, 0), table->state()};
        } else if (const auto* table = event->event_as_AutologonEvent()) {
            state = {written(table, 0), table->state()};
        } else if (const auto* table = event->event_as_LoginScreenEvent()) {
            state = {written(table, 0), table->state()};
        } else {
            FAIL() << "no table";
        }
        EXPECT_EQ(state.written, c.state.written);
        EXPECT_EQ(state.value, c.state.value);
    }
    // Session changes without a screen state of the backend.
    EXPECT_TRUE(mc::ComposeLoginScreenEvent(0).empty());
    // 0 and 5 are the neighbours of the accepted range 1 to 4, so an off-by-one at either end
    // would show here.
    EXPECT_TRUE(mc::ComposeLoginScreenEvent(5).empty());
}

TEST(MessageComposerTest, RcStateChangeEventMapsTheStateToNoneOrPausedWithItsReason) {
    using RcState = ISessionController::RcState;
    struct Case {
        int state;
        int member;
        bool reasonWritten;
        int reason;
    };
    // State 0 becomes the member without a reason; 1 to 3 all become the paused member with the
    // state minus one as reason. State 3 thus gives member 2 with reason 2, while state 1 gives
    // reason 0, which is the default and is not written.
    for (const Case& c : {Case{0, 1, false, 0}, Case{1, 2, false, 0}, Case{2, 2, true, 1}, Case{3, 2, true, 2}}) {
        SCOPED_TRACE(c.state);
        const auto bytes = mc::ComposeRcStateChangeEvent(static_cast<RcState>(c.state));
        const auto* change = customerEventOf(bytes)->event_as_RcStateChangeEvent();
        ASSERT_NE(change, nullptr);
        EXPECT_EQ(static_cast<int>(change->state_type()), c.member);
        ASSERT_NE(change->state(), nullptr);
        if (const auto* paused = change->state_as_RcStatePaused()) {
            EXPECT_EQ(written(paused, 0), c.reasonWritten);
            EXPECT_EQ(paused->reason(), c.reason);
        }
    }
    // Values just outside 0 to 3 are refused, not taken for a pause with an unknown reason.
    EXPECT_TRUE(mc::ComposeRcStateChangeEvent(static_cast<RcState>(4)).empty());
    EXPECT_TRUE(mc::ComposeRcStateChangeEvent(static_cast<RcState>(-1)).empty());
}

TEST(MessageComposerTest, ComponentFailureSwapsTheInitAndSenderFailuresAndRefusesUnknownTypes) {
    struct Case {
        std::int32_t type;
        int failureType;
    };
    // Callers and the wire number two failures the other way round: type 1 is sent as 2 and type 2
    // as 1, while 0, 3 and 4 keep their number. Passing the type straight through would satisfy
    // three of the five rows.
    for (const Case& c : {Case{0, 0}, Case{1, 2}, Case{2, 1}, Case{3, 3}, Case{4, 4}}) {
        SCOPED_TRACE(c.type);
        const auto bytes = mc::ComposeComponentFailureMessage(c.type, "media session lost");
        const auto* failure = customerEventOf(bytes)->event_as_ComponentFailure();
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(written(failure, 0), c.failureType != 0);
        EXPECT_EQ(failure->failureType(), c.failureType);
        EXPECT_EQ(failure->message()->str(), "media session lost");
    }
    EXPECT_TRUE(mc::ComposeComponentFailureMessage(5, "x").empty());
    EXPECT_TRUE(mc::ComposeComponentFailureMessage(-1, "x").empty());
}

TEST(MessageComposerTest, ServiceStatusIsTheAlternativePlusOneWithItsKnownReasons) {
    namespace service = quillon::service;
    struct Case {
        const char* name;
        service::ServiceStatus status;
        int member;
        int reason;
    };
    // The member follows from which status type is held, starting at 1, and the reason inside is
    // narrowed separately. CredentialsNeeded keeps reasons up to 2 and ElevationFailed up to 1, so
    // a 2 survives in the first and becomes 0 in the second.
    const std::vector<Case> cases = {
        {"credentials, no reason", service::CredentialsNeeded{0}, 1, 0},
        {"credentials, wrong password", service::CredentialsNeeded{1}, 1, 1},
        {"credentials, not an administrator", service::CredentialsNeeded{2}, 1, 2},
        {"credentials, other", service::CredentialsNeeded{3}, 1, 0},
        {"waiting", service::WaitingForCustomerToAcceptUAC{}, 2, 0},
        {"started", service::ElevationStarted{}, 3, 0},
        {"failed, unknown", service::ElevationFailed{0}, 4, 0},
        {"failed, declined", service::ElevationFailed{1}, 4, 1},
        {"failed, other", service::ElevationFailed{2}, 4, 0},
        {"already", service::AlreadyElevated{}, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = mc::ComposeServiceStatus(c.status);
        const auto* status = customerEventOf(bytes)->event_as_ServiceStatus();
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(static_cast<int>(status->status_type()), c.member);
        ASSERT_NE(status->status(), nullptr);
        // Two of the five statuses have a reason to compare; the 0 in the rows of the others is
        // filler that is never read.
        if (const auto* needed = status->status_as_CredentialsNeeded()) {
            EXPECT_EQ(needed->reason(), c.reason);
        } else if (const auto* failed = status->status_as_ElevationFailed()) {
            EXPECT_EQ(failed->reason(), c.reason);
        }
    }
}


TEST(MessageComposerTest, FolderContentListsEntriesInOrderAsFilesOrFolders) {
    // The size of 5000000000 does not fit in 32 bits, so a narrowed field would show. The two
    // reserved numbers have different values and signs, so swapping them or losing the sign would
    // show as well.
    const Listing listing{"/Users/anna", 7, -3,
                          {{"Documents", 0, 0, true},
                           {"todo.txt", 5000000000LL, 1700000000, false},
                           {"empty", 0, 0, false}},
                          0};
    const auto bytes = mc::ComposeFolderContentMessage(listing);
    const auto* response = fileBrowserResponseOf(bytes);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(static_cast<int>(response->response_type()), 1);
    const auto* content = response->response_as_FolderContent();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->path()->str(), "/Users/anna");
    EXPECT_EQ(content->reservedA(), 7);
    EXPECT_EQ(content->reservedB(), -3);
    ASSERT_EQ(content->entries()->size(), 3U);

    const auto* folder = content->entries()->Get(0)->entry_as_FolderEntry();
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->name()->str(), "Documents");
    const auto* file = content->entries()->Get(1)->entry_as_FileEntry();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->name()->str(), "todo.txt");
    EXPECT_EQ(file->size(), 5000000000LL);
    EXPECT_EQ(file->lastModified(), 1700000000);
    // The last flag of the entry decides between file and folder, not its size: this one has the
    // same zeros as the folder yet must come out as a file, with field 1 left at its default.
    const auto* empty = content->entries()->Get(2)->entry_as_FileEntry();
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(written(empty, 1));
}

TEST(MessageComposerTest, FolderContentStatusAndAnEmptyFolder) {
    struct Case {
        std::int32_t status;
        bool written;
        int wire;
    };
    // Statuses 1 and 2 are sent as they are; anything else, such as 3 or -1, becomes 0 and is left
    // out. The listing still goes out in that case, unlike the composers that refuse an unknown
    // value.
    for (const Case& c : {Case{0, false, 0}, Case{1, true, 1}, Case{2, true, 2}, Case{3, false, 0}, Case{-1, false, 0}}) {
        SCOPED_TRACE(c.status);
        Listing listing;
        listing.path = "/nowhere";
        listing.status = c.status;
        const auto bytes = mc::ComposeFolderContentMessage(listing);
        const auto* content = fileBrowserResponseOf(bytes)->response_as_FolderContent();
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(written(content, 4), c.written);
        EXPECT_EQ(content->status(), c.wire);
        // An absent list would read as null and the size check below would dereference it, so its
        // presence is asserted first. A reader of the message can rely on the same.
        ASSERT_TRUE(written(content, 3)) << "an empty folder still has its (empty) list";
        EXPECT_EQ(content->entries()->size(), 0U);
        EXPECT_FALSE(written(content, 1));
        EXPECT_FALSE(written(content, 2));
    }
}

TEST(MessageComposerTest, FileBrowserPermissionResponseMapsEveryOtherValueToDeclined) {
    using Permission = ISessionController::FileBrowserPermission;
    struct Case {
        int permission;
        bool written;
        int wire;
    };
    // 0 to 2 keep their number, with 0 as the unwritten default. A stray 9 is answered with 2, so
    // the other side still gets a reply and an unknown value is never taken for consent.
    for (const Case& c : {Case{0, false, 0}, Case{1, true, 1}, Case{2, true, 2}, Case{9, true, 2}}) {
        SCOPED_TRACE(c.permission);
        const auto bytes = mc::ComposeFileBrowserPermissionResponse(static_cast<Permission>(c.permission));
        const auto* response = fileBrowserResponseOf(bytes);
        ASSERT_NE(response, nullptr);
        EXPECT_EQ(static_cast<int>(response->response_type()), 2);
        const auto* permission = response->response_as_PermissionResponse();
        ASSERT_NE(permission, nullptr);
        EXPECT_EQ(written(permission, 0), c.written);
        EXPECT_EQ(permission->permission(), c.wire);
    }
}

}  // namespace
