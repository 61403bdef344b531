/*
 * Chooses the JSON member name for one metric value, testing the whole value map so that a renamed
 * value cannot land on another entry's own name.
 */
#include "common/metrics/MemberName.h"

#include <cstring>

namespace common::metrics {

namespace {
bool isFixed(const std::string& name, std::initializer_list<const char*> fixedMembers) {
    for (const char* fixed : fixedMembers) {
        if (name == fixed) {
            return true;
        }
    }
    return false;
}
}  // namespace

std::string memberNameFor(const std::string& name, std::initializer_list<const char*> fixedMembers,
                          const std::map<std::string, Value>& values) {
    if (!isFixed(name, fixedMembers)) {
        return name;
    }
    std::string renamed = "metric_" + name;
    // With "message" fixed and "metric_message" already a value, "message" ends as
    // "metric_metric_message".
    while (isFixed(renamed, fixedMembers) || values.count(renamed) != 0) {
        renamed.insert(0, "metric_");
    }
    return renamed;
}

}  // namespace common::metrics
