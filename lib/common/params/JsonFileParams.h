#pragma once

#include "common/params/IParams.h"
#include "common/params/JsonParamValue.h"

#include <boost/filesystem/path.hpp>

#include <memory>

namespace common {

class ILogger;

// A parameter layer backed by one JSON file holding a flat object: each root
// member is a parameter, its name the key (matched exactly). The file is read
// once, here; after every change the whole document is written back in
// RapidJSON's pretty form with a final newline, replacing the file through a
// temporary one so that a crash never loses the parameters. The file is
// private to its owner (0600, whatever the umask): parameter files hold PIN
// codes, tokens and the installation's key material, and a role of another
// user gets what it needs through IPC, never from the file. Members keep
// their order: a new key goes last, a changed one stays where it is.
//
// Changes made to the file by anyone else after construction are not seen and
// are overwritten by the next write (the last writer wins).
class JsonFileParams final : public IParams {
public:
    // Never fails: a missing, empty or broken file gives an empty layer, and
    // the first successful write creates or replaces the file.
    JsonFileParams(const boost::filesystem::path& path, bool readOnly);
    ~JsonFileParams() override;
    JsonFileParams(const JsonFileParams&) = delete;
    JsonFileParams& operator=(const JsonFileParams&) = delete;

    bool isReadOnly() const override;
    std::string getValue(const std::string& key, const std::string& defaultValue) const override;
    // Refused in read-only mode. Otherwise the value is stored (a number when
    // the text is one, see jsonparams::fromText) and the file rewritten; false
    // when the file cannot be written, though the layer keeps the change.
    bool setValue(const std::string& key, const std::string& value) override;
    // Whether the member exists, whatever its value.
    bool hasValue(const std::string& key) const override;
    // Removes the member and rewrites the file, also in read-only mode, so
    // that a key removed through the whole stack is gone from its files.
    // False when there was no such member or the file cannot be written.
    bool removeValue(const std::string& key) override;
    std::set<std::string> getKeys() const override;

    // Whether the member holds a text as setValue stores one: a non-empty
    // string, or an integer (a text of digits is stored as a number). A null,
    // a boolean, a fraction, an object or an array merely reads as text.
    bool holdsText(const std::string& key) const;

    // The permission bits of every file the layer writes.
    static constexpr unsigned kFileMode = 0600;

private:
    void load();
    bool save();

    jsonparams::Document _document;
    boost::filesystem::path _path;
    std::unique_ptr<ILogger> _logger;
    bool _readOnly;
};

}  // namespace common
