/*
 * Adds a map of named metric values to a JSON object, one member per entry in the map's name
 * order, and renames an entry whose name is taken by a fixed member.
 */
#include "common/metrics/JsonMembers.h"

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

std::string freeName(const std::string& name, std::initializer_list<const char*> fixedMembers,
                     const std::map<std::string, Value>& values) {
    std::string renamed = "metric_" + name;
    // With "tag" fixed and values "tag" and "metric_tag", the first try is taken, so "tag" becomes
    // "metric_metric_tag".
    while (isFixed(renamed, fixedMembers) || values.count(renamed) != 0) {
        renamed.insert(0, "metric_");
    }
    return renamed;
}

}  // namespace

void addMetricMembers(rapidjson::Value& object, const std::map<std::string, Value>& values,
                      std::initializer_list<const char*> fixedMembers,
                      rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>& allocator) {
    for (const auto& [name, metric] : values) {
        // freeName returns a temporary, so its text is copied into the allocator; a name that does
        // not clash is a reference to the map's key, which must outlive the use of the object.
        rapidjson::Value memberName = isFixed(name, fixedMembers)
                                          ? rapidjson::Value(freeName(name, fixedMembers, values).c_str(), allocator)
                                          : jsonStringRef(name);
        rapidjson::Value memberValue;
        std::visit(VariantValueVisitor(memberValue), metric);
        object.AddMember(memberName, memberValue, allocator);
    }
}

}  // namespace common::metrics
