/*
 * Keeps one JSON document in memory in step with its file. A read takes the mutex, lets refresh
 * compare the file's version with those already seen, parses again only when needed and then looks
 * into the document. A write goes through changeFile, which adds the folder lock around the same
 * refresh, the change given as a lambda, and save. _version and _brokenVersion carry the outcome
 * of earlier reads, so whatever replaces the document or rejects a file must update the matching
 * one.
 */
#include "common/params/JsonFileParams.h"

#include "common/logging/ILogger.h"
#include "common/logging/Sensitive.h"
#include "common/util/FileReplace.h"
#include "macos/FolderLock.h"

#include <string>

namespace common {

namespace {

const std::string kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

JsonFileParams::JsonFileParams(const boost::filesystem::path& path, bool readOnly)
    : _path(path), _logger(ILogger::create("JsonFileParams")), _readOnly(readOnly) {
    load();
}

JsonFileParams::~JsonFileParams() = default;

void JsonFileParams::load() {
    const std::string name = _path.string();
    if (!util::fileVersionAt(_path).exists) {
        _logger->info("The input file does not exist. Filename: %s", name.c_str());
    }
    if (_readOnly) {
        _logger->debug("Opening input file in read-only mode: %s", name.c_str());
    }
    if (_path.empty()) {
        _logger->error("The input file path is empty.");
    } else {
        std::lock_guard<std::mutex> lock(_mutex);
        read(true);
    }
    // The root is still null after an empty path or a failed parse, and a file such as [1] parses
    // without error into an array. Each ends up as an empty object here, which AddMember and the
    // member lookups need.
    if (!_document.IsObject()) {
        _logger->debug("The parsed json is not an object, setting it as an object. Filename: %s",
                       name.c_str());
        _document.SetObject();
    }
}

bool JsonFileParams::read(bool atStart) const {
    util::FileRead file = util::readFileVersion(_path);
    if (file.failed && !atStart) {
        // Warns once per broken version; meeting the same one again only returns false.
        if (!file.version.sameFileAs(_brokenVersion)) {
            _logger->warning("Cannot read the file %s", _path.string().c_str());
        }
        _brokenVersion = file.version;
        return false;
    }
    // The UTF-8 byte order mark is not part of JSON, so it is cut off before the strict parser
    // sees it.
    if (file.content.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0) {
        file.content.erase(0, kByteOrderMark.size());
    }
    // Parsing goes into a local document, so every early return below leaves _document untouched.
    jsonparams::Document parsed;
    const rapidjson::ParseResult result = jsonparams::parse(parsed, file.content);
    if (atStart) {
        // A file that is missing, cannot be read or is broken starts an
        // empty layer (load makes the root an object).
        if (result.IsError()) {
            _logger->warning("Parse error occured in file %s, error message: %s", _path.string().c_str(),
                             jsonparams::parseErrorText(result.Code()));
            _brokenVersion = file.version;
        }
    } else if (!file.version.exists) {
        // A file that vanished while the layer is in use empties it, whatever the parser said,
        // unlike a broken one, which keeps the old values.
        parsed.SetObject();
    } else if (result.IsError() || !parsed.IsObject()) {
        // Broken now, perhaps by a writer that does not replace the file
        // whole and is still at it: what was read before stays.
        if (!file.version.sameFileAs(_brokenVersion)) {
            _logger->warning("Parse error occured in file %s, error message: %s", _path.string().c_str(),
                             result.IsError() ? jsonparams::parseErrorText(result.Code()) : "not an object");
        }
        _brokenVersion = file.version;
        return false;
    }
    // Swap exchanges the allocators along with the values, so the old tree is freed when parsed
    // goes out of scope. The version stored next is the one that came with the content, so a
    // change made after the reading shows up as a difference in the next refresh.
    _document.Swap(parsed);
    _version = file.version;
    return true;
}

void JsonFileParams::refresh() const {
    if (_path.empty()) {
        return;
    }
    const util::FileVersion now = util::fileVersionAt(_path);
    // An equal version is not enough: as long as it says that it may change unseen, the file is
    // parsed again on each access.
    const bool known = now.sameFileAs(_version) && !_version.mayChangeUnseen();
    // While the file is broken, _version still names the last good one and never matches. Without
    // this second test each access would parse the same broken text again.
    const bool knownBroken = now.sameFileAs(_brokenVersion) && !_brokenVersion.mayChangeUnseen();
    if (!known && !knownBroken) {
        read(false);
    }
}

// Called from changeFile with both locks held. Taking the new version after a successful write
// keeps the next refresh from treating the layer's own write as a foreign change; on failure the
// old version stays.
bool JsonFileParams::save() {
    if (!common::util::replaceFileContent(_path, jsonparams::prettyText(_document) + "\n", kFileMode)) {
        _logger->error("Cannot save content into file: %s", _path.string().c_str());
        return false;
    }
    // What was written is what the document holds.
    _version = util::fileVersionAt(_path);
    return true;
}

// The mutex comes first, then the folder lock, and both last until save has returned, so no other
// writer that takes the folder lock can slip in between refresh and the replacement. A change that
// returns false skips save and leaves the file alone.
template <typename Change>
bool JsonFileParams::changeFile(Change change) {
    std::lock_guard<std::mutex> lock(_mutex);
    const macos::FolderLock writers(util::replacedFileOf(_path).parent_path().string());
    refresh();
    return change() && save();
}

bool JsonFileParams::isReadOnly() const {
    return _readOnly;
}

std::string JsonFileParams::getValue(const std::string& key, const std::string& defaultValue) const {
    std::lock_guard<std::mutex> lock(_mutex);
    refresh();
    return jsonparams::memberText(_document, key, defaultValue);
}

bool JsonFileParams::setValue(const std::string& key, const std::string& value) {
    if (_readOnly) {
        _logger->warning("Cannot modify value in read-only mode: %s", key.c_str());
        return false;
    }
    return changeFile([&] {
        auto& allocator = _document.GetAllocator();
        jsonparams::Value converted = jsonparams::fromText(value, allocator);
        const auto member = jsonparams::findMember(_document, key);
        if (member == _document.MemberEnd()) {
            // This constructor copies the characters into the document's allocator, since key need
            // not outlive the call; the explicit length keeps embedded zero bytes.
            jsonparams::Value name(key.data(), static_cast<rapidjson::SizeType>(key.size()), allocator);
            _document.AddMember(name, converted, allocator);
        } else {
            member->value = converted;
        }
        // Reads the member back, so the log shows what a reader will get: "007" is stored as a
        // number and comes back as "7". An empty result is expected when the given value was
        // empty.
        const std::string stored = jsonparams::memberText(_document, key, std::string());
        if (!stored.empty()) {
            _logger->debug("Value added successfully: %s, %s", key.c_str(), markSensitive(stored).c_str());
        } else if (!value.empty()) {
            _logger->error("Cannot find recently added key: %s", key.c_str());
        }
        return true;
    });
}

bool JsonFileParams::hasValue(const std::string& key) const {
    std::lock_guard<std::mutex> lock(_mutex);
    refresh();
    return jsonparams::hasMember(_document, key);
}

bool JsonFileParams::removeValue(const std::string& key) {
    return changeFile([&] {
        const auto member = jsonparams::findMember(_document, key);
        if (member == _document.MemberEnd()) {
            return false;
        }
        _document.EraseMember(member);
        return true;
    });
}

std::set<std::string> JsonFileParams::getKeys() const {
    std::lock_guard<std::mutex> lock(_mutex);
    refresh();
    return jsonparams::memberNames(_document);
}

bool JsonFileParams::holdsText(const std::string& key) const {
    std::lock_guard<std::mutex> lock(_mutex);
    refresh();
    const auto member = jsonparams::findMember(_document, key);
    if (member == _document.MemberEnd()) {
        return false;
    }
    const auto& value = member->value;
    // IsUint64 adds the integers above the signed 64-bit range, which another writer of the file
    // may have put there.
    return (value.IsString() && value.GetStringLength() > 0) || value.IsInt64() || value.IsUint64();
}

}  // namespace common
