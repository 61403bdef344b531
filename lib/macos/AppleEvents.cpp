/*
 * Implements the Apple event calls in memory: events are built, checked and recorded, and none is
 * delivered. A caller makes a target descriptor, makes an event from it and sends that; each step
 * hands its result on as the bytes of a descriptor. The statuses and the record are shared between
 * threads under one mutex.
 */
#include "macos/AppleEvents.h"

#include "macos/Installed.h"

#include <cstring>
#include <mutex>

namespace macos {

namespace {

// An event's data here: its class, its id and its target's serial number.
struct EventData {
    // Copied to and from a descriptor as raw bytes, so the members must stay trivially copyable.
    AEEventClass eventClass;
    AEEventID eventId;
    ProcessSerialNumber target;
};

class RecordingAppleEvents final : public IAppleEvents {
public:
    OSErr createDesc(DescType type, const void* data, std::size_t size, AEDesc* result) override {
        std::lock_guard<std::mutex> lock(_mutex);
        // A status set for the step is answered before anything else, and the caller's result
        // stays untouched.
        if (_statuses[index(Step::CreateDesc)] != appleevents::kNoErr) {
            return _statuses[index(Step::CreateDesc)];
        }
        result->descriptorType = type;
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        result->data.assign(bytes, bytes + size);
        return appleevents::kNoErr;
    }

    OSErr createAppleEvent(AEEventClass eventClass, AEEventID eventId, const AEDesc& target, std::int16_t,
                           std::int32_t, AEDesc* result) override {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_statuses[index(Step::CreateAppleEvent)] != appleevents::kNoErr) {
            return _statuses[index(Step::CreateAppleEvent)];
        }
        // The target must be a serial number of exactly 8 bytes, two 32-bit halves, or the copy
        // below would read past its data.
        if (target.descriptorType != appleevents::typeProcessSerialNumber ||
            target.data.size() != sizeof(ProcessSerialNumber)) {
            return appleevents::kUnknownAddressType;
        }
        EventData event{eventClass, eventId, {}};
        std::memcpy(&event.target, target.data.data(), sizeof(ProcessSerialNumber));
        result->descriptorType = appleevents::typeAppleEvent;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&event);
        result->data.assign(bytes, bytes + sizeof(event));
        return appleevents::kNoErr;
    }

    OSErr send(const AEDesc& event, AEDesc* reply, std::int32_t sendMode, std::int16_t priority,
               std::int32_t timeout) override {
        std::lock_guard<std::mutex> lock(_mutex);
        // An event whose send is made to fail is not recorded.
        if (_statuses[index(Step::Send)] != appleevents::kNoErr) {
            return _statuses[index(Step::Send)];
        }
        // An event's data is 16 bytes: 4 for the class, 4 for the id and 8 for the target.
        if (event.descriptorType != appleevents::typeAppleEvent || event.data.size() != sizeof(EventData)) {
            return appleevents::kEventNotHandled;
        }
        EventData data{};
        std::memcpy(&data, event.data.data(), sizeof(data));
        _sent.push_back({data.eventClass, data.eventId, data.target, sendMode, priority, timeout});
        *reply = AEDesc{};
        return appleevents::kNoErr;
    }

    // Needs no lock, as it touches only the caller's descriptor.
    OSErr disposeDesc(AEDesc* desc) override {
        *desc = AEDesc{};
        return appleevents::kNoErr;
    }

    std::vector<SentEvent> sentEvents() const override {
        // The copy is made under the lock, so the caller can walk it while other threads send.
        std::lock_guard<std::mutex> lock(_mutex);
        return _sent;
    }

    void setStatus(Step step, OSErr status) override {
        std::lock_guard<std::mutex> lock(_mutex);
        _statuses[index(step)] = status;
    }

private:
    static std::size_t index(Step step) { return static_cast<std::size_t>(step); }

    mutable std::mutex _mutex;
    // One entry for each Step, in the enum's order, with Send at 2; a new step needs an entry here
    // too.
    OSErr _statuses[3] = {appleevents::kNoErr, appleevents::kNoErr, appleevents::kNoErr};
    std::vector<SentEvent> _sent;
};

}  // namespace

std::shared_ptr<IAppleEvents> IAppleEvents::create() {
    return std::make_shared<RecordingAppleEvents>();
}

IAppleEvents& appleEvents() {
    // The reference holds no ownership, so don't keep it across a call of setAppleEvents.
    return *Installed<IAppleEvents>::get();
}

void setAppleEvents(std::shared_ptr<IAppleEvents> events) {
    Installed<IAppleEvents>::set(std::move(events));
}

}  // namespace macos
