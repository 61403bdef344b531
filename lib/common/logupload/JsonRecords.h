#pragma once

#include "common/logging/JsonLogEvent.h"
#include "persistence/MemberVariable.h"

#include <string>
#include <vector>

namespace common {

// One batch of log events with the identity of their sender, as the
// log-collection service takes it.
struct JsonRecords {
    std::vector<JsonLogEvent> events;
    std::string component;
    std::string computerId;
    std::string installationId;
    std::string sessionId;
    std::string deviceId;
    std::string platform;
    std::string companyId;

    template <typename Archive>
    void Persist(Archive& archive) {
        using persistence::member_variable;
        archive & member_variable("installationId", &installationId) & member_variable("component", &component)
            & member_variable("computerId", &computerId) & member_variable("sessionId", &sessionId)
            & member_variable("deviceId", &deviceId) & member_variable("events", &events)
            & member_variable("platform", &platform) & member_variable("companyId", &companyId);
    }
};

}  // namespace common
