#include "common/metrics/Record.h"

#include "common/metrics/JsonMembers.h"

#include <rapidjson/document.h>

#include <sstream>
#include <utility>

namespace common::metrics {

namespace {
struct MessageValueWriter {
    std::ostringstream& out;
    template <typename T>
    void operator()(const T& value) const {
        out << value;
    }
};
}  // namespace

Record::Record(std::string recordTag, std::map<std::string, Value> recordValues)
    : tag(std::move(recordTag)), values(std::move(recordValues)) {}

bool Record::ToJSON(rapidjson::Value& value,
                    rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>& allocator) const {
    value.SetObject();
    value.AddMember("tag", jsonStringRef(tag), allocator);
    addMetricMembers(value, values, {"tag"}, allocator);
    return true;
}

bool Record::FromJSON(const rapidjson::Value& value) {
    if (!value.IsObject()) {
        return false;
    }
    for (auto member = value.MemberBegin(); member != value.MemberEnd(); ++member) {
        const std::string name(member->name.GetString(), member->name.GetStringLength());
        if (name == "tag") {
            if (!member->value.IsString()) {
                return false;
            }
            tag.assign(member->value.GetString(), member->value.GetStringLength());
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

void VariantValueVisitor::operator()(std::uint32_t value) const { _out.SetUint(value); }
void VariantValueVisitor::operator()(std::int32_t value) const { _out.SetInt(value); }
void VariantValueVisitor::operator()(std::int64_t value) const { _out.SetInt64(value); }
void VariantValueVisitor::operator()(std::uint64_t value) const { _out.SetUint64(value); }
void VariantValueVisitor::operator()(float value) const { _out.SetDouble(static_cast<double>(value)); }
void VariantValueVisitor::operator()(double value) const { _out.SetDouble(value); }
void VariantValueVisitor::operator()(const std::string& value) const { _out = jsonStringRef(value); }

std::optional<Value> valueFromJson(const rapidjson::Value& json) {
    if (json.IsUint()) {
        return Value(static_cast<std::uint32_t>(json.GetUint()));
    }
    if (json.IsInt()) {
        return Value(static_cast<std::int32_t>(json.GetInt()));
    }
    if (json.IsUint64()) {
        return Value(static_cast<std::uint64_t>(json.GetUint64()));
    }
    if (json.IsInt64()) {
        return Value(static_cast<std::int64_t>(json.GetInt64()));
    }
    if (json.IsDouble()) {
        return Value(json.GetDouble());
    }
    if (json.IsString()) {
        return Value(std::string(json.GetString(), json.GetStringLength()));
    }
    return std::nullopt;
}

}  // namespace common::metrics
