#pragma once

#include "common/platform/NetworkUsage.h"
#include "common/platform/ProcessMetrics.h"
#include "common/platform/SystemParameters.h"
#include "persistence/Json.h"

#include <string>
#include <utility>
#include <variant>
#include <vector>

// The JSON texts in which system information travels to the backend, inside
// the customer event "SystemInfo": an object with the single member "data",
// holding the value's members and then "$" with the value's type name:
//
//     {"data":{"usage":12.5,"$":"ProcessorUsage"}}
//
// Written only; nothing reads them back.
namespace quillon::service::messagecomposer {

// The system-wide processor load in percent, 0 to 100.
struct ProcessorUsage {
    double usage = 0.0;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & persistence::member_variable("usage", &usage);
    }
};

struct PerformanceInfos {
    std::vector<platform::ProcessPerformanceInfo> performanceInfo;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & persistence::member_variable("performanceInfo", &performanceInfo);
    }
};

// The envelope of one value of type T, one of the four alternatives.
template <typename T>
struct SystemInfo {
    using Data = std::variant<ProcessorUsage, PerformanceInfos, platform::SystemParameters, platform::TrafficInfo>;

    explicit SystemInfo(T value) : data(std::in_place_type<T>, std::move(value)) {}

    Data data;

    template <typename Archive>
    void Persist(Archive& archive) {
        archive & persistence::member_variable("data", &data);
    }
};

// The envelope's compact text; empty when the value has no JSON form (a
// number that is not finite).
template <typename T>
std::string systemInfoText(T value) {
    std::string text;
    if (!persistence::json_serialize(SystemInfo<T>(std::move(value)), text)) {
        text.clear();
    }
    return text;
}

}  // namespace quillon::service::messagecomposer
