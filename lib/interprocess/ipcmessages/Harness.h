/*
 * Plain data structs, each a message in the Message variant, where together they occupy indices 47
 * to 70. A struct with fields hands them to an archive through its Persist template, passing a
 * name and the field's address, so the archive type decides what happens to the values. Structs
 * derived from NoMembers have no data of their own: their type is the whole message. None of these
 * types appears in a receiver's MessageSet.
 */
#pragma once

#include "common/helper/ApplicationType.h"
#include "interprocess/ipcmessages/Members.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Messages of the automation harness that drives the roles from outside. No
// role of the product sends or handles them; they keep their places in the
// catalogue so that the numbering stays the same.
namespace interprocess::ipcmessages {

// Pairs one dialog with the answer to use for it; a second dialog needs a second message, since
// there is room for only one component.
struct ChangeMockUiAnswer {
    enum class AttendedUiComponent : std::int32_t {
        ProxyPasswordDialog = 0,
        UnattendedPermissionDialog = 1,
        FileBrowserPermissionDialog = 2,
        EndSessionDialog = 3,
    };

    AttendedUiComponent component = AttendedUiComponent::ProxyPasswordDialog;
    bool answer = false;

    template <typename Archive>
    void Persist(Archive& archive) {
        // The quoted name is what the archive is given, independent of the C++ identifier:
        // renaming the field alone leaves the format as it is, renaming the string changes it.
        archive & member_variable("component", &component) & member_variable("answer", &answer);
    }
};

struct ChangeMockUnattendedUiAnswer {
    // Numbered separately from AttendedUiComponent: 1 is JoinSessionDialog here but
    // UnattendedPermissionDialog there, so a raw number must not be carried from one enumeration
    // to the other.
    enum class UnattendedUiComponent : std::int32_t {
        ProxyPasswordDialog = 0,
        JoinSessionDialog = 1,
        UninstallDialog = 2,
    };

    UnattendedUiComponent component = UnattendedUiComponent::ProxyPasswordDialog;
    bool answer = false;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("component", &component) & member_variable("answer", &answer);
    }
};

// Both texts are plain strings rather than optionals as in StoreAutologonCredentials, so a missing
// value cannot be told from an empty one.
struct SimulateCredentialsStored {
    std::wstring username;
    std::wstring password;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("username", &username) & member_variable("password", &password);
    }
};

struct SimulateRevokeCredentials : NoMembers {};
struct SimulateUserUninstall : NoMembers {};

struct SimulateSessionJoinWithPinCode {
    // Kept as text, so leading zeros survive: "0042" stays four characters.
    std::string pinCode;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("pinCode", &pinCode);
    }
};

struct MockConnectionMessage {
    std::vector<std::uint8_t> message;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("message", &message);
    }
};

// Same layout as MockConnectionMessage but a distinct type, so the variant index differs: 54 here,
// 53 there.
struct MockUnattendedConnectionMessage {
    std::vector<std::uint8_t> message;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("message", &message);
    }
};

struct MockDataChannelMessage {
    std::string message;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("message", &message);
    }
};

struct CheckPointReached {
    std::string checkPoint;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("checkPoint", &checkPoint);
    }
};

struct MockConnectionRequest {
    helper::ApplicationType appType = helper::ApplicationType::Unknown;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("appType", &appType);
    }
};

struct MockHttpRequest {
    enum class Operation : std::int32_t { Get = 0, Post = 1, Put = 2, Delete = 3 };

    // Ranges from 0 to 65535; MockHttpResponse has an id of the same type, so a request's number
    // fits there unchanged.
    std::uint16_t id = 0;
    std::string url;
    Operation op = Operation::Get;
    // A map holds one value per name and compares names case-sensitively, so a repeated header
    // cannot be kept as two entries, while "Accept" and "accept" would be two.
    std::map<std::string, std::string> headers;
    std::string body;
    std::string contentType;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("id", &id) & member_variable("url", &url) & member_variable("op", &op)
            & member_variable("headers", &headers) & member_variable("body", &body)
            & member_variable("contentType", &contentType);
    }
};

struct MockHttpFileTransfer {
    std::string url;
    std::string filePath;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("url", &url) & member_variable("filePath", &filePath);
    }
};

struct MockHttpResponse {
    std::uint16_t id = 0;
    // Bytes rather than text, unlike the request's body, so content that is not valid text can be
    // held too.
    std::vector<std::uint8_t> response;
    std::map<std::string, std::string> responseHeaders;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("id", &id) & member_variable("response", &response)
            & member_variable("responseHeaders", &responseHeaders);
    }
};

struct MockRebootRequest : NoMembers {};
struct UnattendedComponentsConnected : NoMembers {};
struct AttendedComponentsConnected : NoMembers {};
struct CtrlAltDelInjected : NoMembers {};
struct EndSessionRequest : NoMembers {};

struct RCEventApplied {
    // Wide enough for a code point beyond 16 bits, such as U+1F600 (128512), without splitting it
    // into surrogates.
    std::uint32_t unicodeChar = 0;
    std::uint32_t transportKeyCode = 0;
    bool pressDown = false;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("unicodeChar", &unicodeChar) & member_variable("transportKeyCode", &transportKeyCode)
            & member_variable("pressDown", &pressDown);
    }
};

struct RecordingStarted : NoMembers {};

struct UpdateStatusChanged {
    enum class UpdateStatus : std::int32_t { None = 0, Downloading = 1, Installing = 2, Finished = 3, Failed = 4 };

    UpdateStatus status = UpdateStatus::None;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("status", &status);
    }
};

struct MockLocalStreamStatus {
    enum class StreamStatus : std::int32_t { Stopped = 0, Started = 1 };

    StreamStatus status = StreamStatus::Stopped;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & member_variable("status", &status);
    }
};

// Last of the harness block at index 70; FileTransferItem follows at 71, so a further harness
// message cannot be placed next to this one without shifting the file transfer messages.
struct PickedUpReceived : NoMembers {};

}  // namespace interprocess::ipcmessages
