/*
 * Joins the message structs into one variant and derives each message's number from its position
 * there at compile time, so no number is maintained by hand in code. A receiver is described by a
 * MessageSet, which turns a list of message types into their catalogue indices and can also tell
 * whether a given type is in the list. Both go through indexOf, which hands the variant's
 * alternatives to detail::indexIn. Inserting or moving an alternative therefore renumbers
 * everything after it without a compile error, while a process built with the earlier order would
 * still use the old numbers.
 */
#pragma once

#include "interprocess/ipcmessages/Chat.h"
#include "interprocess/ipcmessages/Clipboard.h"
#include "interprocess/ipcmessages/FileTransfer.h"
#include "interprocess/ipcmessages/Harness.h"
#include "interprocess/ipcmessages/Permissions.h"
#include "interprocess/ipcmessages/Proxy.h"
#include "interprocess/ipcmessages/RemoteControl.h"
#include "interprocess/ipcmessages/Session.h"
#include "interprocess/ipcmessages/Unattended.h"

#include <array>
#include <cstddef>
#include <type_traits>
#include <variant>

namespace interprocess::ipcmessages {

// Every message the processes exchange. The order of the alternatives is
// part of the format: a reader tries them in this order, an envelope holds
// the first until it is given another, and receivers test the index. New
// messages go at the end.
using Message = std::variant<ProxyPasswordRequest,               // 0
                             ProxyPasswordResponse,              // 1
                             UnattendedPermissionRequest,        // 2
                             UnattendedPermissionResponse,       // 3
                             InputFailStateRequest,              // 4
                             InputFailStateResponse,             // 5
                             OpenUrlRequest,                     // 6
                             MediaOffer,                         // 7
                             MediaAnswer,                        // 8
                             ProxyInfo,                          // 9
                             RebootByUser,                       // 10
                             CustomerCloseRequest,               // 11
                             QuitRequest,                        // 12
                             CtrlAltDelRequest,                  // 13
                             FileBrowserPermissionRequest,       // 14
                             FileBrowserPermissionResponse,      // 15
                             FileSendRequest,                    // 16
                             FileTransferFinished,               // 17
                             ConsoleStateChangedRequest,         // 18
                             EnableClipboardSyncRequest,         // 19
                             SetTextClipboardRequest,            // 20
                             SetTextClipboardResponse,           // 21
                             ForcePasteRequest,                  // 22
                             ClipboardChanged,                   // 23
                             PauseRcRequest,                     // 24
                             ResumeRcRequest,                    // 25
                             ResetRcPauseRequest,                // 26
                             DisplayChanged,                     // 27
                             DiagCommand,                        // 28
                             ScreenLockEvent,                    // 29
                             FatalError,                         // 30
                             ChatMessage,                        // 31
                             SystemMessage,                      // 32
                             AllPermissionsGranted,              // 33
                             CustomerControllingAction,          // 34
                             ScreenShare,                        // 35
                             CustomerJoinSessionRequest,         // 36
                             CustomerUninstallRequest,           // 37
                             SessionStateChanged,                // 38
                             AppletDownloadStatus,               // 39
                             StoreAutologonCredentials,          // 40
                             RevokeAutologonCredentials,         // 41
                             AutologonCredentialsStored,         // 42
                             AutologonCredentialsRevoked,        // 43
                             MediaSessionCreating,               // 44
                             MediaSessionCreated,                // 45
                             AttendedConnectionState,            // 46
                             ChangeMockUiAnswer,                 // 47
                             ChangeMockUnattendedUiAnswer,       // 48
                             SimulateCredentialsStored,          // 49
                             SimulateRevokeCredentials,          // 50
                             SimulateUserUninstall,              // 51
                             SimulateSessionJoinWithPinCode,     // 52
                             MockConnectionMessage,              // 53
                             MockUnattendedConnectionMessage,    // 54
                             MockDataChannelMessage,             // 55
                             CheckPointReached,                  // 56
                             MockConnectionRequest,              // 57
                             MockHttpRequest,                    // 58
                             MockHttpFileTransfer,               // 59
                             MockHttpResponse,                   // 60
                             MockRebootRequest,                  // 61
                             UnattendedComponentsConnected,      // 62
                             AttendedComponentsConnected,        // 63
                             CtrlAltDelInjected,                 // 64
                             EndSessionRequest,                  // 65
                             RCEventApplied,                     // 66
                             RecordingStarted,                   // 67
                             UpdateStatusChanged,                // 68
                             MockLocalStreamStatus,              // 69
                             PickedUpReceived,                   // 70
                             FileTransferItem,                   // 71
                             FileTransferCancelled,              // 72
                             FileTransferDownload>;              // 73

namespace detail {

// Finds the position of T among the alternatives of a variant. The unnamed pointer parameter
// exists only so that the compiler can deduce the list of alternatives; it is never dereferenced,
// which is why indexOf can pass a null pointer and no Message has to be constructed. Types must
// match exactly: a const-qualified message type is not found.
template <typename T, typename... Alternatives>
constexpr std::size_t indexIn(const std::variant<Alternatives...>*) {
    // One flag per alternative, in catalogue order. For ProxyPasswordResponse the flags start
    // false, true, and the rest are false, so the search below stops at 1.
    constexpr bool matches[] = {std::is_same_v<T, Alternatives>...};
    std::size_t index = 0;
    // The bound is tested before the flag is read. With the operands swapped, a type that is not
    // in the list would read one element past the array, which is an error in a constant
    // expression and would hide the clearer message of the assertion in MessageSet.
    while (index < sizeof...(Alternatives) && !matches[index]) {
        ++index;
    }
    // Equals the number of alternatives when nothing matched, 74 for Message, which is one past
    // the last valid index. If a type were listed twice, the first position would be returned.
    return index;
}

}  // namespace detail

// The index of a message in the catalogue, the number receivers test.
template <typename T>
constexpr std::size_t indexOf = detail::indexIn<T>(static_cast<const Message*>(nullptr));

// The messages one receiver handles.
template <typename... Handled>
struct MessageSet {
    // Turns the not-found result into a compile error: a type outside the catalogue gets index 74,
    // and 74 < 74 is false. Without this check the number 74 would end up in indices and match no
    // message. An empty list passes, because a fold over && with no operands is true.
    static_assert(((indexOf<Handled> < std::variant_size_v<Message>) && ...), "not a message of the catalogue");

    // Follows the order in which the set lists its types, not ascending order, so a search must
    // not assume sorted values. MessageSet<ProxyPasswordResponse, ChatMessage>, for example, gives
    // {1, 31}. A type named twice would appear twice.
    static constexpr std::array<std::size_t, sizeof...(Handled)> indices = {indexOf<Handled>...};

    // Lets code that knows a message type at compile time check it against the set, for example to
    // refuse a handler for a message outside the receiver's row. The comparison is exact, so strip
    // references and const first. It is false for an empty set and for types unknown to the
    // catalogue, without a compile error.
    template <typename T>
    static constexpr bool contains = (std::is_same_v<T, Handled> || ...);
};

}  // namespace interprocess::ipcmessages
