#pragma once

#include <cstdint>

namespace common::events {

// A process-wide happening, delivered by the event bus to the subscribers of
// its type. Events are shared: the bus and every subscriber see one object.
class BaseEvent {
public:
    enum class Type : std::uint32_t {
        LogonSessionChange = 0,
        AllPermissionsGranted = 2,
    };

    virtual ~BaseEvent() = default;
    virtual Type type() const = 0;
};

template <BaseEvent::Type N>
class Event : public BaseEvent {
public:
    static constexpr Type kType = N;
    Type type() const override { return N; }
};

enum class LogonSessionChangeType : std::int32_t {
    Locked = 0,
    Unlocked = 1,
    SignedIn = 2,
    SignedOut = 3,
    EndSession = 4,
    ChangeSession = 5,
    PrepareToShutdown = 6,
    ShutdownCancelled = 7,
};

// The name used in logs ("Locked", ...); "Unknown" for any other value.
const char* toString(LogonSessionChangeType change);

// The console's session was locked, unlocked, signed in or out, ended or
// switched, or a shutdown was prepared or cancelled.
class LogonSessionChangeEvent final : public Event<BaseEvent::Type::LogonSessionChange> {
public:
    explicit LogonSessionChangeEvent(LogonSessionChangeType change) : _change(change) {}
    LogonSessionChangeType change() const { return _change; }

private:
    LogonSessionChangeType _change;
};

// Every permission that remote control needs has been granted.
class AllPermissionsGranted final : public Event<BaseEvent::Type::AllPermissionsGranted> {};

}  // namespace common::events
