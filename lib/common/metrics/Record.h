#pragma once

#include <rapidjson/fwd.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace common::metrics {

// The alternatives stand in this order on purpose: reading a number back from
// JSON picks the first alternative that holds it.
using Value = std::variant<std::uint32_t, std::int32_t, std::int64_t, std::uint64_t, float, double,
                           std::string>;

// One health or usage event: a kebab-case tag and its named values, kept
// sorted by name. An empty tag means "no metric" when the record rides inside
// a log record.
struct Record {
    std::string tag;
    std::map<std::string, Value> values;

    Record() = default;
    explicit Record(std::string recordTag, std::map<std::string, Value> recordValues = {});

    // The object {"tag": ..., <name>: <value>...}. Names and texts are added as
    // references to this record's own strings, so the record must outlive the
    // document until it has been written out.
    bool ToJSON(rapidjson::Value& value, rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>& allocator) const;
    // False when a member is neither a number nor a string; members read
    // before it stay in the record.
    bool FromJSON(const rapidjson::Value& value);

    // tag=<tag>, <name>="<value>"... as the log message of the metric.
    std::string toMessage() const;

    bool operator==(const Record& other) const { return tag == other.tag && values == other.values; }
    bool operator!=(const Record& other) const { return !(*this == other); }
};

// Writes one metric value as its JSON number or string.
class VariantValueVisitor {
public:
    explicit VariantValueVisitor(rapidjson::Value& out) : _out(out) {}
    void operator()(std::uint32_t value) const;
    void operator()(std::int32_t value) const;
    void operator()(std::int64_t value) const;
    void operator()(std::uint64_t value) const;
    void operator()(float value) const;
    void operator()(double value) const;
    void operator()(const std::string& value) const;

private:
    rapidjson::Value& _out;
};

// The metric value a JSON number or string reads back as: the first of
// uint32, int32, uint64, int64, double that holds the number. Empty for any
// other JSON value.
std::optional<Value> valueFromJson(const rapidjson::Value& json);

}  // namespace common::metrics
