/*
 * Turns metric records into JSON and log text and reads them back from JSON. ToJSON writes the
 * tag, then lets addMetricMembers visit each value with VariantValueVisitor, whose false result
 * goes back up to ToJSON's caller. FromJSON goes the other way through valueFromJson, which sees
 * only the JSON number and not the type it was written from. A record can therefore hold the same
 * numbers after a round trip and still compare unequal, because its variants hold other
 * alternatives.
 */
#include "common/metrics/Record.h"

#include "persistence/Json.h"

#include <sstream>
#include <utility>

namespace common::metrics {

namespace {

// One template serves every alternative of Value. The stream's default format applies, so a double
// 1234567.0 appears as 1.23457e+06.
struct MessageValueWriter {
    std::ostringstream& out;
    template <typename T>
    void operator()(const T& value) const {
        out << value;
    }
};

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
    // The loop ends because each pass makes a longer name and both sets are finite.
    while (isFixed(renamed, fixedMembers) || values.count(renamed) != 0) {
        renamed.insert(0, "metric_");
    }
    return renamed;
}

}  // namespace

Record::Record(std::string recordTag, std::map<std::string, Value> recordValues)
    : tag(std::move(recordTag)), values(std::move(recordValues)) {}

bool Record::ToJSON(rapidjson::Value& value, persistence::JsonAllocator& allocator) const {
    value.SetObject();
    value.AddMember("tag", persistence::stringReference(tag), allocator);
    // Naming "tag" as fixed sends a value called "tag" out as "metric_tag"; FromJSON then reads it
    // back under that longer name.
    return addMetricMembers(value, values, {"tag"}, allocator);
}

// Nothing is cleared first: values already in the record stay unless a member has the same name,
// and the old tag stays when the object has none.
bool Record::FromJSON(const rapidjson::Value& value) {
    if (!value.IsObject()) {
        return false;
    }
    for (auto member = value.MemberBegin(); member != value.MemberEnd(); ++member) {
        const std::string name(member->name.GetString(), member->name.GetStringLength());
        if (name == "tag") {
            if (!persistence::JSONDeserializer<std::string>()(member->value, tag)) {
                return false;
            }
            continue;
        }
        std::optional<Value> metric = valueFromJson(member->value);
        if (!metric) {
            return false;
        }
        values[name] = std::move(*metric);
    }
    return true;
}

std::string Record::toMessage() const {
    std::ostringstream out;
    out << "tag=" << tag;
    for (const auto& [name, metric] : values) {
        out << ", " << name << "=\"";
        std::visit(MessageValueWriter{out}, metric);
        out << '"';
    }
    return out.str();
}

namespace {
template <typename Number>
bool writeNumber(Number value, rapidjson::Value& out, persistence::JsonAllocator& allocator) {
    return persistence::JSONSerializer<Number>(allocator)(value, out);
}
}  // namespace

bool VariantValueVisitor::operator()(std::uint32_t value) const { return writeNumber(value, _out, _allocator); }
bool VariantValueVisitor::operator()(std::int32_t value) const { return writeNumber(value, _out, _allocator); }
bool VariantValueVisitor::operator()(std::int64_t value) const { return writeNumber(value, _out, _allocator); }
bool VariantValueVisitor::operator()(std::uint64_t value) const { return writeNumber(value, _out, _allocator); }
bool VariantValueVisitor::operator()(float value) const { return writeNumber(value, _out, _allocator); }
bool VariantValueVisitor::operator()(double value) const { return writeNumber(value, _out, _allocator); }

// The parameter is a reference so that _out points at the string inside the caller's variant; a
// copy would be gone when this returns.
bool VariantValueVisitor::operator()(const std::string& value) const {
    _out = persistence::stringReference(value);
    return true;
}

bool addMetricMembers(rapidjson::Value& object, const std::map<std::string, Value>& values,
                      std::initializer_list<const char*> fixedMembers, persistence::JsonAllocator& allocator) {
    for (const auto& [name, metric] : values) {
        rapidjson::Value memberName = isFixed(name, fixedMembers)
                                          ? rapidjson::Value(freeName(name, fixedMembers, values).c_str(), allocator)
                                          : persistence::stringReference(name);
        rapidjson::Value memberValue;
        // Members added before the failing value stay in the object, so a caller that gets false
        // holds a partial object.
        if (!std::visit(VariantValueVisitor(memberValue, allocator), metric)) {
            return false;
        }
        object.AddMember(memberName, memberValue, allocator);
    }
    return true;
}

std::optional<Value> valueFromJson(const rapidjson::Value& json) {
    // Unsigned is tried first, so an int32 5 comes back as uint32 5, while -5 fails here and
    // becomes int32.
    if (json.IsUint()) {
        return Value(static_cast<std::uint32_t>(json.GetUint()));
    }
    if (json.IsInt()) {
        return Value(static_cast<std::int32_t>(json.GetInt()));
    }
    // 5000000000 fits both 64-bit types and becomes uint64; int64 is left for numbers below the
    // int32 range, such as -3000000000.
    if (json.IsUint64()) {
        return Value(static_cast<std::uint64_t>(json.GetUint64()));
    }
    if (json.IsInt64()) {
        return Value(static_cast<std::int64_t>(json.GetInt64()));
    }
    // A value stored as float comes back as double, since JSON has no separate type for it.
    if (json.IsDouble()) {
        return Value(json.GetDouble());
    }
    if (json.IsString()) {
        return Value(std::string(json.GetString(), json.GetStringLength()));
    }
    return std::nullopt;
}

}  // namespace common::metrics
