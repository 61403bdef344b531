/*
 * Parses a report line once and looks values up by a path of member names. The typed readers all
 * go through at(), so a malformed line, a missing member or a wrong type ends in a default value
 * and not in an error.
 */
#include "support/ScriptedPeer.h"

#include <utility>

namespace testsupport {

namespace {

const rapidjson::Value* member(const rapidjson::Value* value, const char* name) {
    if (value == nullptr || !value->IsObject()) {
        return nullptr;
    }
    const auto found = value->FindMember(name);
    return found != value->MemberEnd() ? &found->value : nullptr;
}

}  // namespace

// Copies of a report share the parsed document, so a pointer from at() stays valid while one of
// them lives.
PeerReport::PeerReport(std::string line) : _line(std::move(line)), _document(std::make_shared<rapidjson::Document>()) {
    _document->Parse(_line.c_str(), _line.size());
}

std::string PeerReport::kind() const { return text({"report"}); }

int PeerReport::connection() const {
    const auto* value = at({"connection"});
    return value != nullptr && value->IsInt() ? value->GetInt() : 0;
}

double PeerReport::time() const {
    const auto* value = at({"time"});
    return value != nullptr && value->IsNumber() ? value->GetDouble() : 0.0;
}

const rapidjson::Value* PeerReport::at(std::initializer_list<const char*> path) const {
    // A null value passes through the remaining steps, since member() returns null for it. An
    // empty path gives the whole document.
    const rapidjson::Value* value = _document->HasParseError() ? nullptr : _document.get();
    for (const char* name : path) {
        value = member(value, name);
    }
    return value;
}

std::string PeerReport::text(std::initializer_list<const char*> path) const {
    const auto* value = at(path);
    return value != nullptr && value->IsString() ? std::string(value->GetString(), value->GetStringLength())
                                                 : std::string();
}

}  // namespace testsupport
