/*
 * Builds the customer events, which travel as a table inside a customer-event payload inside the
 * root message. Each composer maps its arguments to the backend's numbers, writes strings and
 * inner tables into a local builder, and passes the finished table's offset to a helper that adds
 * the outer layers. A service status has one more union layer between its table and the event.
 * Values without a counterpart either fall back to a default number or give an empty message,
 * depending on the composer.
 */
#include "service/session/protocol/MessageComposer.h"

#include <type_traits>

namespace quillon::service::messagecomposer {

namespace events = QuillonProtocol::Customer::CustomerEvents;

namespace {

// Adds the customer-event layer. The union member is derived from the table's C++ type, so a table
// that is not in the union stops the build instead of sending a wrong member number.
template <typename Event>
Message composeCustomerEvent(flatbuffers::FlatBufferBuilder& builder, flatbuffers::Offset<Event> event) {
    constexpr auto member = events::CustomerEventTraits<Event>::enum_value;
    static_assert(member != events::CustomerEvent::NONE, "not a customer event");
    return ComposeMessage(builder, events::CreateCustomerEventPayload(builder, member, event.Union()));
}

// A customer event without fields of its own.
template <typename Event>
Message composeBareEvent(flatbuffers::Offset<Event> (*create)(flatbuffers::FlatBufferBuilder&)) {
    // The builder has to exist before the table is created, because the offset that comes back is
    // only meaningful within that builder.
    flatbuffers::FlatBufferBuilder builder(kInitialBufferSize);
    return composeCustomerEvent(builder, create(builder));
}

// Wraps twice: the status table becomes the value of a ServiceStatus table, which then goes
// through composeCustomerEvent like any other event.
template <typename Status>
Message composeServiceStatus(flatbuffers::FlatBufferBuilder& builder, flatbuffers::Offset<Status> status) {
    constexpr auto member = events::ServiceStatusValueTraits<Status>::enum_value;
    static_assert(member != events::ServiceStatusValue::NONE, "not a service status");
    return composeCustomerEvent(builder, events::CreateServiceStatus(builder, member, status.Union()));
}

// Only reasons 1 and 2 are passed on; any other number, 7 or -1 for example, goes out as 0.
std::int32_t credentialsNeededReason(std::int32_t reason) { return reason == 1 || reason == 2 ? reason : 0; }

// Here 1 is the only reason passed on, so a 2 that would survive in credentialsNeededReason
// becomes 0.
std::int32_t elevationFailedReason(std::int32_t reason) { return reason == 1 ? reason : 0; }

}  // namespace

namespace {

Message composeSystemInfo(const std::string& envelopeJson) {
    // Empty text stands for a value that could not be written, so it must give an empty message
    // and not an event with an empty string.
    if (envelopeJson.empty()) {
        return {};
    }
    flatbuffers::FlatBufferBuilder builder(kInitialBufferSize);
    const auto json = builder.CreateString(envelopeJson);
    return composeCustomerEvent(builder, events::CreateSystemInfoMessage(builder, json));
}

}  // namespace

// This overload and the three after it differ only in which systemInfoText they select; the text
// then takes the same path through composeSystemInfo.
Message ComposeSystemInfoMessage(const std::string& /*sessionId*/, const platform::SystemParameters& parameters) {
    return composeSystemInfo(systemInfoText(parameters));
}

Message ComposeSystemInfoMessage(const std::string& /*sessionId*/, const ProcessorUsage& usage) {
    return composeSystemInfo(systemInfoText(usage));
}

Message ComposeSystemInfoMessage(const std::string& /*sessionId*/, const PerformanceInfos& infos) {
    return composeSystemInfo(systemInfoText(infos));
}

Message ComposeSystemInfoMessage(const std::string& /*sessionId*/, const platform::TrafficInfo& traffic) {
    return composeSystemInfo(systemInfoText(traffic));
}

Message ComposeUnattendedDeployMessage(ISessionController::UnattendedDeployEvents event) {
    using Deploy = ISessionController::UnattendedDeployEvents;
    // The last branch takes every value that is neither started nor succeeded, so a new enumerator
    // would be reported as 2 until it gets a case of its own.
    const std::int32_t state = event == Deploy::InstallationStarted     ? 0
                               : event == Deploy::InstallationSucceeded ? 1
                                                                        : 2;
    flatbuffers::FlatBufferBuilder builder(kInitialBufferSize);
    return composeCustomerEvent(builder, events::CreateUnattendedDeployMessage(builder, state));
}

Message ComposeResetMediaConnection() { return composeBareEvent(&events::CreateResetMediaConnection); }

Message ComposeClipboardChanged(const std::string& text) {
    flatbuffers::FlatBufferBuilder builder(kInitialBufferSize);
    // Empty text is still written as a present, empty string, so an emptied clipboard produces a
    // message.
    const auto clipboard = builder.CreateString(text);
    return composeCustomerEvent(builder, events::CreateClipboardChanged(builder, clipboard));
}

Message ComposeAutologonEventMessage(ISessionController::AutologonEvent event) {
    // The backend numbers the two events the other way round.
    using Autologon = ISessionController::AutologonEvent;
    // Enabled goes out as 2 and Disabled as 1; any other value becomes 0.
    const std::int32_t state = event == Autologon::Enabled ? 2 : event == Autologon::Disabled ? 1 : 0;
    flatbuffers::FlatBufferBuilder builder(kInitialBufferSize);
    return composeCustomerEvent(builder, events::CreateAutologonEvent(builder, state));
}

Message ComposeRcStateChangeEvent(ISessionController::RcState state) {
    // The rest of the method works on the enumerator's number, so renumbering RcState changes what
    // is sent. 0 selects the none table, and 1 to 3 select the paused table with the number less
    // one: 3 is sent as paused with 2.
    const auto value = static_cast<std::int32_t>(state);
    if (value < 0 || value > 3) {
        return {};
    }
    flatbuffers::FlatBufferBuilder builder(kInitialBufferSize);
    // The inner table is created as an argument, so it is finished before the outer table opens.
    // The member and the table must be chosen together, since Union() drops the table's type.
    const auto change =
        value == 0
            ? events::CreateRcStateChangeEvent(builder, events::RcStateValue::RcStateNone,
                                               events::CreateRcStateNone(builder).Union())
            : events::CreateRcStateChangeEvent(
                  builder, events::RcStateValue::RcStatePaused,
                  events::CreateRcStatePaused(builder, static_cast<std::int8_t>(value - 1)).Union());
    return composeCustomerEvent(builder, change);
}

// Sign-in, 4, is sent as 3, while 0 and 5 give an empty message. The range check also keeps the
// narrowing to 8 bits lossless.
Message ComposeLoginScreenEvent(std::int32_t sessionChange) {
    // Screen lock, screen unlock, sign-out and sign-in, counted from 0.
    if (sessionChange < 1 || sessionChange > 4) {
        return {};
    }
    flatbuffers::FlatBufferBuilder builder(kInitialBufferSize);
    return composeCustomerEvent(builder,
                                events::CreateLoginScreenEvent(builder, static_cast<std::int8_t>(sessionChange - 1)));
}

Message ComposeComponentFailureMessage(std::int32_t fatalErrorType, const std::string& message) {
    // The backend's failure types swap the initialisation failure (1) and the
    // event-sender failure (2).
    static constexpr std::int16_t kFailureTypes[] = {0, 2, 1, 3, 4};
    // The check must come before the lookup, as the type indexes the array directly. The array's
    // length is cast so that the comparison stays signed. A type of 1 is sent as 2, and 5 gives an
    // empty message.
    if (fatalErrorType < 0 || fatalErrorType >= static_cast<std::int32_t>(std::extent_v<decltype(kFailureTypes)>)) {
        return {};
    }
    flatbuffers::FlatBufferBuilder builder(kInitialBufferSize);
    const auto text = builder.CreateString(message);
    return composeCustomerEvent(builder,
                                events::CreateComponentFailure(builder, kFailureTypes[fatalErrorType], text));
}

Message ComposeServiceStatus(const ServiceStatus& status) {
    flatbuffers::FlatBufferBuilder builder(kInitialBufferSize);
    // The visitor is compiled once per alternative, and each instance keeps only its own branch.
    // All of them return a Message, as std::visit needs one common result type.
    return std::visit(
        [&builder](const auto& value) {
            using Value = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, CredentialsNeeded>) {
                return composeServiceStatus(
                    builder, events::CreateCredentialsNeeded(builder, credentialsNeededReason(value.reason)));
            } else if constexpr (std::is_same_v<Value, WaitingForCustomerToAcceptUAC>) {
                return composeServiceStatus(builder, events::CreateWaitingForCustomerToAcceptUAC(builder));
            } else if constexpr (std::is_same_v<Value, ElevationStarted>) {
                return composeServiceStatus(builder, events::CreateElevationStarted(builder));
            } else if constexpr (std::is_same_v<Value, ElevationFailed>) {
                return composeServiceStatus(
                    builder, events::CreateElevationFailed(builder, elevationFailedReason(value.reason)));
            } else {
                // A new alternative in ServiceStatus lands here and stops the build until it gets
                // a branch.
                static_assert(std::is_same_v<Value, AlreadyElevated>, "a service status without its message");
                return composeServiceStatus(builder, events::CreateAlreadyElevated(builder));
            }
        },
        status);
}

Message ComposeQlnV4AutoLoginAvailableMessage(const std::string& userName, const std::string& domainName) {
    flatbuffers::FlatBufferBuilder builder(kInitialBufferSize);
    // An empty user or domain name is sent as a present, empty string, not as an absent field.
    const auto user = builder.CreateString(userName);
    const auto domain = builder.CreateString(domainName);
    return composeCustomerEvent(builder, events::CreateQlnV4AutoLoginAvailable(builder, user, domain));
}

// The event's type is deduced from the generated function passed in, and the union member follows
// from that type.
Message ComposeQlnV4AutoLoginUnavailableMessage() { return composeBareEvent(&events::CreateQlnV4AutoLoginUnavailable); }

Message ComposeForcedSessionTakeoverMessage() { return composeBareEvent(&events::CreateForcedSessionTakeover); }

}  // namespace quillon::service::messagecomposer
