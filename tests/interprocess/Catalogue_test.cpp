// Every message of the catalogue at its index, with every member set: the
// text reads back as that alternative and is written again byte for byte.
#include "interprocess/IpcMessage.h"

#include <gtest/gtest.h>

namespace {

using interprocess::IpcMessage;

// The place of a text is the index of its message in the Message variant, so a new message needs
// its text at the same place, and one put in the middle moves all later indices. The texts are in
// the exact form that ToString writes: no spaces, members in their order, the "$" name last.
// Entries 1 and 40 are ordinary literals because a raw one would keep \xC3 as four characters
// instead of one UTF-8 byte. Several values sit at a limit: port 65535, monitorId 4294967295, a
// time of -1, and a size of 5000000000, which does not fit in 32 bits.
const char* const kCatalogue[] = {
    /* 0 */ R"({"message":{"description":"Proxy login","from":"sessionConnect","$":"ProxyPasswordRequest"}})",
    /* 1 */ "{\"message\":{\"from\":\"sessionInit\",\"username\":\"j\xC3\xBCrgen\",\"password\":\"p\xE2\x82\xAC\","
            "\"cancelled\":true,\"$\":\"ProxyPasswordResponse\"}}",
    /* 2 */ R"({"message":{"$":"UnattendedPermissionRequest"}})",
    /* 3 */ R"({"message":{"decline":true,"$":"UnattendedPermissionResponse"}})",
    /* 4 */ R"({"message":{"$":"InputFailStateRequest"}})",
    /* 5 */ R"({"message":{"fail":true,"$":"InputFailStateResponse"}})",
    /* 6 */ R"({"message":{"browser":"Safari","url":"https://example.com/a?b=c","$":"OpenUrlRequest"}})",
    /* 7 */ R"({"message":{"message":"{\"sdp\":\"v=0\"}","$":"MediaOffer"}})",
    /* 8 */ R"({"message":{"message":"answer","$":"MediaAnswer"}})",
    /* 9 */ R"({"message":{"address":"10.0.0.1","port":65535,"user":"u","password":"pw","$":"ProxyInfo"}})",
    /* 10 */ R"({"message":{"$":"RebootByUser"}})",
    /* 11 */ R"({"message":{"logoff":true,"$":"CustomerCloseRequest"}})",
    /* 12 */ R"({"message":{"finalQuit":true,"uninstallNecessary":false,"$":"QuitRequest"}})",
    /* 13 */ R"({"message":{"$":"CtrlAltDelRequest"}})",
    /* 14 */ R"({"message":{"$":"FileBrowserPermissionRequest"}})",
    /* 15 */ R"({"message":{"decline":true,"$":"FileBrowserPermissionResponse"}})",
    /* 16 */ R"({"message":{"path":"/Users/a/report.pdf","$":"FileSendRequest"}})",
    /* 17 */ R"({"message":{"filePath":"/tmp/f","fileGuid":"g-17","$":"FileTransferFinished"}})",
    /* 18 */ R"({"message":{"state":2,"$":"ConsoleStateChangedRequest"}})",
    /* 19 */ R"({"message":{"enable":true,"$":"EnableClipboardSyncRequest"}})",
    /* 20 */ R"({"message":{"text":"copied\ttext","forcePaste":true,"$":"SetTextClipboardRequest"}})",
    /* 21 */ R"({"message":{"forcePaste":true,"$":"SetTextClipboardResponse"}})",
    /* 22 */ R"({"message":{"$":"ForcePasteRequest"}})",
    /* 23 */ R"({"message":{"text":"local","$":"ClipboardChanged"}})",
    /* 24 */ R"({"message":{"$":"PauseRcRequest"}})",
    /* 25 */ R"({"message":{"$":"ResumeRcRequest"}})",
    /* 26 */ R"({"message":{"$":"ResetRcPauseRequest"}})",
    /* 27 */ R"({"message":{"state":3,"monitorId":4294967295,)"
             R"("rect":{"_left":0,"_top":0,"_right":1920,"_bottom":1080},"$":"DisplayChanged"}})",
    /* 28 */ R"({"message":{"command":{"level":1,"$":"SetLogLevel"},"$":"DiagCommand"}})",
    /* 29 */ R"({"message":{"lockEvent":4,"$":"ScreenLockEvent"}})",
    /* 30 */ R"({"message":{"type":4,"component":0,"requiredAction":1,"message":"lost","$":"FatalError"}})",
    /* 31 */ R"({"message":{"time":1622548987045,"messageId":"m-1","sender":"Tech",)"
             R"("message":{"sensitive":"hello"},"ownMessage":true,"$":"ChatMessage"}})",
    /* 32 */ R"({"message":{"time":-1,"messageId":"6F9619FF-8B86-D011-B42D-00C04FC964FF","type":1,"message":4,)"
             R"("args":["Tech","x"],"$":"SystemMessage"}})",
    /* 33 */ R"({"message":{"$":"AllPermissionsGranted"}})",
    /* 34 */ R"({"message":{"inProgress":true,"$":"CustomerControllingAction"}})",
    /* 35 */ R"({"message":{"state":5,"$":"ScreenShare"}})",
    /* 36 */ R"({"message":{"pinCode":"123456","$":"CustomerJoinSessionRequest"}})",
    /* 37 */ R"({"message":{"$":"CustomerUninstallRequest"}})",
    /* 38 */ R"({"message":{"sessionIsRunning":true,"$":"SessionStateChanged"}})",
    /* 39 */ R"({"message":{"status":2,"$":"AppletDownloadStatus"}})",
    /* 40 */ "{\"message\":{\"username\":{\"sensitive\":\"\xC3\xA9mile\"},\"password\":null,"
             "\"$\":\"StoreAutologonCredentials\"}}",
    /* 41 */ R"({"message":{"$":"RevokeAutologonCredentials"}})",
    /* 42 */ R"({"message":{"$":"AutologonCredentialsStored"}})",
    /* 43 */ R"({"message":{"$":"AutologonCredentialsRevoked"}})",
    /* 44 */ R"({"message":{"$":"MediaSessionCreating"}})",
    /* 45 */ R"({"message":{"$":"MediaSessionCreated"}})",
    /* 46 */ R"({"message":{"connectionState":2,"$":"AttendedConnectionState"}})",
    /* 47 */ R"({"message":{"component":3,"answer":true,"$":"ChangeMockUiAnswer"}})",
    /* 48 */ R"({"message":{"component":2,"answer":true,"$":"ChangeMockUnattendedUiAnswer"}})",
    /* 49 */ R"({"message":{"username":"admin","password":"secret","$":"SimulateCredentialsStored"}})",
    /* 50 */ R"({"message":{"$":"SimulateRevokeCredentials"}})",
    /* 51 */ R"({"message":{"$":"SimulateUserUninstall"}})",
    /* 52 */ R"({"message":{"pinCode":"654321","$":"SimulateSessionJoinWithPinCode"}})",
    /* 53 */ R"({"message":{"message":[0,1,255],"$":"MockConnectionMessage"}})",
    /* 54 */ R"({"message":{"message":[7],"$":"MockUnattendedConnectionMessage"}})",
    /* 55 */ R"({"message":{"message":"channel","$":"MockDataChannelMessage"}})",
    /* 56 */ R"({"message":{"checkPoint":"picked-up","$":"CheckPointReached"}})",
    /* 57 */ R"({"message":{"appType":5,"$":"MockConnectionRequest"}})",
    /* 58 */ R"({"message":{"id":65535,"url":"https://b/api","op":1,"headers":{"A":"1","B":"2"},)"
             R"("body":"{}","contentType":"application/json","$":"MockHttpRequest"}})",
    /* 59 */ R"({"message":{"url":"https://b/f","filePath":"/tmp/x","$":"MockHttpFileTransfer"}})",
    /* 60 */ R"({"message":{"id":3,"response":[123,125],"responseHeaders":{"Content-Length":"2"},)"
             R"("$":"MockHttpResponse"}})",
    /* 61 */ R"({"message":{"$":"MockRebootRequest"}})",
    /* 62 */ R"({"message":{"$":"UnattendedComponentsConnected"}})",
    /* 63 */ R"({"message":{"$":"AttendedComponentsConnected"}})",
    /* 64 */ R"({"message":{"$":"CtrlAltDelInjected"}})",
    /* 65 */ R"({"message":{"$":"EndSessionRequest"}})",
    /* 66 */ R"({"message":{"unicodeChar":8364,"transportKeyCode":4294967295,"pressDown":true,"$":"RCEventApplied"}})",
    /* 67 */ R"({"message":{"$":"RecordingStarted"}})",
    /* 68 */ R"({"message":{"status":3,"$":"UpdateStatusChanged"}})",
    /* 69 */ R"({"message":{"status":1,"$":"MockLocalStreamStatus"}})",
    /* 70 */ R"({"message":{"$":"PickedUpReceived"}})",
    /* 71 */ R"({"message":{"info":{"sender":"Tech","cancelledBy":"","path":"/Users/a/f.zip","name":"f.zip",)"
             R"("size":5000000000,"progress":1024,"guid":"g-71","transferType":1,"status":1,)"
             R"("isAutoDownload":false,"time":1622548987045},"$":"FileTransferItem"}})",
    /* 72 */ R"({"message":{"fileGuid":"g-72","$":"FileTransferCancelled"}})",
    /* 73 */ R"({"message":{"fileGuid":"g-73","path":"/Users/a/Downloads","$":"FileTransferDownload"}})",
};

// A message added to the variant without a text here stops the build, as does a text too many.
// This compares the counts alone; whether each text stands at the right place is left to the test
// below.
static_assert(std::size(kCatalogue) == std::variant_size_v<interprocess::ipcmessages::Message>,
              "one text for every message of the catalogue");

// Reads and writes each text once. Sender and receiver may be different processes, so a renamed
// member or a moved message matters even where the code still builds.
TEST(Catalogue, EveryMessageReadsAtItsIndexAndIsWrittenBackByteForByte) {
    for (std::size_t index = 0; index < std::size(kCatalogue); ++index) {
        const std::optional<IpcMessage> read = IpcMessage::FromString(kCatalogue[index]);
        // An assertion rather than an expectation, because the lines below use the value in read,
        // which must not be touched when it is empty.
        ASSERT_TRUE(read) << kCatalogue[index];
        // The name in "$" has to select the alternative at the same place: the text at 12 names
        // QuitRequest, so index() must give 12.
        EXPECT_EQ(read->message.index(), index) << kCatalogue[index];
        // Comparing whole texts also catches what a comparison of members would miss: another
        // member order, a number written differently, or a changed escape, as in entry 7, whose
        // message is itself JSON text with escaped quotes.
        EXPECT_EQ(IpcMessage::ToString(*read), kCatalogue[index]);
    }
}

// The unnamed parameter is there so that the compiler can deduce Indices from it. For a sequence
// 0, 1, 2 the pack expands to the texts of the first three alternatives, in that order, so a
// text's place in the result is again the index of its message.
template <std::size_t... Indices>
std::vector<std::string> defaultTexts(std::index_sequence<Indices...>) {
    // The empty braces give each message its default values. The outer braces fill the vector from
    // a list, whose elements are evaluated from left to right.
    return {IpcMessage::ToString(IpcMessage(std::variant_alternative_t<Indices, interprocess::ipcmessages::Message>{}))...};
}

// The catalogue above sets the members; this covers the other end, where strings are empty, flags
// are false and optional texts are unset. Such a message must still name itself well enough to be
// read back at its own index.
TEST(Catalogue, EveryDefaultMessageReadsBackAtItsIndex) {
    const std::vector<std::string> texts =
        defaultTexts(std::make_index_sequence<std::variant_size_v<interprocess::ipcmessages::Message>>());
    // The texts come from the code under test, so this loop shows that reading and writing agree
    // with each other, not which form they use. The two fixed texts after the loop pin the form.
    for (std::size_t index = 0; index < texts.size(); ++index) {
        const std::optional<IpcMessage> read = IpcMessage::FromString(texts[index]);
        ASSERT_TRUE(read) << texts[index];
        EXPECT_EQ(read->message.index(), index) << texts[index];
        EXPECT_EQ(IpcMessage::ToString(*read), texts[index]);
    }
    // False members are written out, not left out, so a reader finds both of them in the text.
    EXPECT_EQ(texts[12], R"({"message":{"finalQuit":false,"uninstallNecessary":false,"$":"QuitRequest"}})");
    // Confidential texts that were not set are written as null, which keeps them apart from an
    // empty string. Entry 40 of the catalogue has the mixed case, with a username beside a null
    // password.
    EXPECT_EQ(texts[40], R"({"message":{"username":null,"password":null,"$":"StoreAutologonCredentials"}})");
}

TEST(Catalogue, IndicesOfMessagesAreThoseReceiversTest) {
    using namespace interprocess::ipcmessages;
    // Checked while compiling, at both ends of the variant and at two places between.
    // Dispatcher_test.cpp writes the receivers' rows as plain numbers, so an index that moves here
    // makes those rows wrong as well.
    static_assert(indexOf<ProxyPasswordRequest> == 0);
    static_assert(indexOf<RebootByUser> == 10);
    static_assert(indexOf<ChatMessage> == 31);
    static_assert(indexOf<FileTransferDownload> == 73);
    const IpcMessage fresh;
    // A default-built variant holds its first alternative, so a fresh envelope is not empty: it
    // holds a ProxyPasswordRequest. Code that makes an IpcMessage has to put its own message in
    // before sending.
    EXPECT_EQ(fresh.message.index(), 0u);
}

// The names are compared as text, since toString gives C strings and comparing the pointers would
// prove nothing.
TEST(Catalogue, LogNamesOfTheEnumerations) {
    using namespace interprocess::ipcmessages;
    EXPECT_STREQ(toString(ScreenShare::State::CustomerResumed), "CustomerResumed");
    // A number without a name, such as one cast from a newer peer's message, gives a printable
    // word instead of a null pointer, so the result can go straight into a log line.
    EXPECT_STREQ(toString(static_cast<ScreenShare::State>(7)), "Unknown");
    EXPECT_STREQ(toString(FatalError::Type::DataChannelConnectionLost), "DataChannelConnectionLost");
    EXPECT_STREQ(toString(FatalError::Component::RemoteControl), "RemoteControl");
    EXPECT_STREQ(toString(FatalError::RequiredAction::Restart), "Restart");
    // A negative value is tried too, because a lookup that compares with the upper end alone would
    // let -1 through.
    EXPECT_STREQ(toString(static_cast<FatalError::RequiredAction>(-1)), "Unknown");
    EXPECT_STREQ(common::toString(common::SessionChangeEvent::EndSession), "EndSession");
    EXPECT_STREQ(common::toString(static_cast<common::SessionChangeEvent>(6)), "Unknown");
}

}  // namespace
