#include "common/params/JsonFileParams.h"

#include "common/logging/ILogger.h"
#include "common/logging/Sensitive.h"
#include "common/util/FileReplace.h"

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <sstream>

namespace common {

JsonFileParams::JsonFileParams(const boost::filesystem::path& path, bool readOnly)
    : _path(path), _logger(ILogger::create("JsonFileParams")), _readOnly(readOnly) {
    load();
}

JsonFileParams::~JsonFileParams() = default;

void JsonFileParams::load() {
    const std::string name = _path.string();
    boost::system::error_code error;
    const auto status = boost::filesystem::status(_path, error);
    if (error || !boost::filesystem::exists(status)) {
        _logger->info("The input file does not exist. Filename: %s", name.c_str());
    }
    if (_readOnly) {
        _logger->debug("Opening input file in read-only mode: %s", name.c_str());
    }
    if (_path.empty()) {
        _logger->error("The input file path is empty.");
    } else {
        std::ifstream in(_path.string());
        std::ostringstream content;
        if (in) {
            content << in.rdbuf();
        }
        std::string text = content.str();
        static const std::string byteOrderMark = "\xEF\xBB\xBF";
        if (text.compare(0, byteOrderMark.size(), byteOrderMark) == 0) {
            text.erase(0, byteOrderMark.size());
        }
        const rapidjson::ParseResult parsed = jsonparams::parse(_document, text);
        if (parsed.IsError()) {
            _logger->warning("Parse error occured in file %s, error message: %s", name.c_str(),
                             jsonparams::parseErrorText(parsed.Code()));
        }
    }
    if (!_document.IsObject()) {
        _logger->debug("The parsed json is not an object, setting it as an object. Filename: %s",
                       name.c_str());
        _document.SetObject();
    }
}

bool JsonFileParams::save() {
    if (!common::util::replaceFileContent(_path, jsonparams::prettyText(_document) + "\n", kFileMode)) {
        _logger->error("Cannot save content into file: %s", _path.string().c_str());
        return false;
    }
    return true;
}

bool JsonFileParams::isReadOnly() const {
    return _readOnly;
}

std::string JsonFileParams::getValue(const std::string& key, const std::string& defaultValue) const {
    return jsonparams::memberText(_document, key, defaultValue);
}

bool JsonFileParams::setValue(const std::string& key, const std::string& value) {
    if (_readOnly) {
        _logger->warning("Cannot modify value in read-only mode: %s", key.c_str());
        return false;
    }
    auto& allocator = _document.GetAllocator();
    jsonparams::Value converted = jsonparams::fromText(value, allocator);
    const auto member = jsonparams::findMember(_document, key);
    if (member == _document.MemberEnd()) {
        jsonparams::Value name(key.data(), static_cast<rapidjson::SizeType>(key.size()), allocator);
        _document.AddMember(name, converted, allocator);
    } else {
        member->value = converted;
    }
    const std::string stored = getValue(key, std::string());
    if (!stored.empty()) {
        _logger->debug("Value added successfully: %s, %s", key.c_str(), markSensitive(stored).c_str());
    } else if (!value.empty()) {
        _logger->error("Cannot find recently added key: %s", key.c_str());
    }
    return save();
}

bool JsonFileParams::hasValue(const std::string& key) const {
    return jsonparams::hasMember(_document, key);
}

bool JsonFileParams::removeValue(const std::string& key) {
    const auto member = jsonparams::findMember(_document, key);
    if (member == _document.MemberEnd()) {
        return false;
    }
    _document.EraseMember(member);
    return save();
}

std::set<std::string> JsonFileParams::getKeys() const {
    return jsonparams::memberNames(_document);
}

bool JsonFileParams::holdsText(const std::string& key) const {
    const auto member = jsonparams::findMember(_document, key);
    if (member == _document.MemberEnd()) {
        return false;
    }
    const auto& value = member->value;
    return (value.IsString() && value.GetStringLength() > 0) || value.IsInt64() || value.IsUint64();
}

}  // namespace common
