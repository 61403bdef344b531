#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace macos {

// Apple events, as far as the program sends them: an event of a class and
// an id to a process named by its serial number, without a reply. Results
// are the Apple Event Manager's 16-bit status codes, 0 on success.
using OSErr = std::int16_t;
// A four-character code ('psn ', 'aevt', 'rest'), first character in the
// highest byte.
using DescType = std::uint32_t;
using AEEventClass = DescType;
using AEEventID = DescType;

constexpr DescType fourCharCode(const char (&code)[5]) {
    return (static_cast<DescType>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<DescType>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<DescType>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<DescType>(static_cast<unsigned char>(code[3]));
}

namespace appleevents {

constexpr DescType typeNull = fourCharCode("null");
constexpr DescType typeProcessSerialNumber = fourCharCode("psn ");
constexpr DescType typeAppleEvent = fourCharCode("aevt");
constexpr AEEventClass kCoreEventClass = fourCharCode("aevt");
constexpr AEEventID kAERestart = fourCharCode("rest");
constexpr AEEventID kAEShutDown = fourCharCode("shut");
constexpr std::int16_t kAutoGenerateReturnID = -1;
constexpr std::int32_t kAnyTransactionID = 0;
constexpr std::int32_t kAENoReply = 1;
constexpr std::int16_t kAENormalPriority = 0;
constexpr std::int32_t kAEDefaultTimeout = -1;
// The system process: restarts and shutdowns go to it.
constexpr std::uint32_t kSystemProcess = 1;

constexpr OSErr kNoErr = 0;
// The Apple Event Manager's "event not handled" and "unknown address type".
constexpr OSErr kEventNotHandled = -1708;
constexpr OSErr kUnknownAddressType = -1716;

}  // namespace appleevents

struct ProcessSerialNumber {
    std::uint32_t highLongOfPSN = 0;
    std::uint32_t lowLongOfPSN = 0;
};

// A descriptor: its type and its data. A fresh one is the null descriptor.
struct AEDesc {
    DescType descriptorType = appleevents::typeNull;
    std::vector<std::uint8_t> data;
};

// What the program asks of the Apple Event Manager. The stand-in never
// passes an event on: the Linux machine is not restarted or shut down. It
// records every event sent, and a test can make any step fail.
class IAppleEvents {
public:
    // One step of sending an event.
    enum class Step { CreateDesc, CreateAppleEvent, Send };

    struct SentEvent {
        AEEventClass eventClass = 0;
        AEEventID eventId = 0;
        ProcessSerialNumber target;
        std::int32_t sendMode = 0;
        std::int16_t priority = 0;
        std::int32_t timeout = 0;
    };

    // The stand-in.
    static std::shared_ptr<IAppleEvents> create();

    virtual ~IAppleEvents() = default;

    // AECreateDesc: a descriptor of the type holding a copy of the bytes.
    virtual OSErr createDesc(DescType type, const void* data, std::size_t size, AEDesc* result) = 0;
    // AECreateAppleEvent: an event for the target (a process serial number
    // descriptor).
    virtual OSErr createAppleEvent(AEEventClass eventClass, AEEventID eventId, const AEDesc& target,
                                   std::int16_t returnId, std::int32_t transactionId, AEDesc* result) = 0;
    // AESend: delivers the event; with kAENoReply the reply stays null.
    virtual OSErr send(const AEDesc& event, AEDesc* reply, std::int32_t sendMode, std::int16_t priority,
                       std::int32_t timeout) = 0;
    // AEDisposeDesc: the descriptor becomes the null descriptor again.
    virtual OSErr disposeDesc(AEDesc* desc) = 0;

    // The stand-in's record: every event sent, in order.
    virtual std::vector<SentEvent> sentEvents() const = 0;
    // What the step answers from now on (kNoErr until set).
    virtual void setStatus(Step step, OSErr status) = 0;
};

// The process's Apple Event Manager: the stand-in unless a test installed
// another (nullptr puts a fresh stand-in back).
IAppleEvents& appleEvents();
void setAppleEvents(std::shared_ptr<IAppleEvents> events);

}  // namespace macos
