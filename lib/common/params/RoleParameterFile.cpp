/*
 * Answers for a key in any letter case by way of two lookups. spellingOf finds the name the file
 * uses, and memberFor adds the test that a text key's member really holds a text. Reads go through
 * memberFor, so a damaged member looks absent to them; writes and removals go through spellingOf,
 * so they still reach it.
 */
#include "common/params/RoleParameterFile.h"

#include "common/logging/ILogger.h"
#include "common/params/CommandLineParams.h"

namespace common {

RoleParameterFile::RoleParameterFile(const boost::filesystem::path& path, bool readOnly,
                                     std::set<std::string> textKeys)
    : _file(path, readOnly) {
    // Folded once here, because isTextKey folds the key it is asked about and compares the two
    // folded forms.
    for (const std::string& key : textKeys) {
        _textKeys.insert(caseFreeKey(key));
    }
    const auto logger = ILogger::create("RoleParameterFile");
    for (const std::string& key : _file.getKeys()) {
        if (isTextKey(key) && !_file.holdsText(key)) {
            logger->error("Ignoring the damaged parameter %s in %s: it is not a text", key.c_str(),
                          path.string().c_str());
        }
    }
}

bool RoleParameterFile::isTextKey(const std::string& key) const {
    return _textKeys.count(caseFreeKey(key)) != 0;
}

std::optional<std::string> RoleParameterFile::spellingOf(const std::string& key) const {
    // An exact match wins over other spellings. Without one, the first match in the set's sorted
    // order answers: with "SESSIONID" and "sessionid" in the file, "SessionId" finds "SESSIONID".
    if (_file.hasValue(key)) {
        return key;
    }
    const std::string wanted = caseFreeKey(key);
    for (const std::string& name : _file.getKeys()) {
        if (caseFreeKey(name) == wanted) {
            return name;
        }
    }
    return std::nullopt;
}

std::optional<std::string> RoleParameterFile::memberFor(const std::string& key) const {
    std::optional<std::string> name = spellingOf(key);
    if (name && isTextKey(key) && !_file.holdsText(*name)) {
        return std::nullopt;
    }
    return name;
}

bool RoleParameterFile::isReadOnly() const {
    return _file.isReadOnly();
}

std::string RoleParameterFile::getValue(const std::string& key, const std::string& defaultValue) const {
    const auto name = memberFor(key);
    return name ? _file.getValue(*name, defaultValue) : defaultValue;
}

bool RoleParameterFile::setValue(const std::string& key, const std::string& value) {
    // A read-only file answers the write itself, before the loop below would try to remove members
    // from it.
    if (_file.isReadOnly()) {
        return _file.setValue(key, value);
    }
    // One member per key, whatever its case: a member of another spelling
    // beside the one written would shadow it, and the reader would get the
    // older value. The name the file already uses stays.
    const std::string name = spellingOf(key).value_or(key);
    for (const std::string& other : _file.getKeys()) {
        if (other != name && caseFreeKey(other) == caseFreeKey(name)) {
            _file.removeValue(other);
        }
    }
    return _file.setValue(name, value);
}

bool RoleParameterFile::hasValue(const std::string& key) const {
    return memberFor(key).has_value();
}

bool RoleParameterFile::removeValue(const std::string& key) {
    bool removed = false;
    while (const auto name = spellingOf(key)) {
        // A refused removal ends the loop; spellingOf would otherwise find the same member again
        // without end.
        if (!_file.removeValue(*name)) {
            break;
        }
        removed = true;
    }
    return removed;
}

std::set<std::string> RoleParameterFile::getKeys() const {
    return _file.getKeys();
}

}  // namespace common
