#pragma once

#include "common/params/IParams.h"
#include "common/params/JsonParamValue.h"
#include "common/util/FileVersion.h"

#include <boost/filesystem/path.hpp>

#include <memory>
#include <mutex>

namespace common {

class ILogger;

// A parameter layer backed by one JSON file holding a flat object: each root
// member is a parameter, its name the key (matched exactly). The file may be
// shared with other processes (the roles and the logger process of an
// installation), so the layer reads it as it is: every read looks whether
// the file changed since it was last read and reads it again if so. A write
// changes only its own member of the file as it is at that moment: under a
// lock of the file's folder that every writer takes, it reads the file again,
// changes the member and writes the whole document back in RapidJSON's
// pretty form with a final newline, replacing the file through a temporary
// one so that a crash never loses the parameters and a reader never sees half
// a file. Two processes writing different keys thus both keep theirs. The
// file is private to its owner (0600, whatever the umask): parameter files
// hold PIN codes, tokens and the installation's key material, and a role of
// another user gets what it needs through IPC, never from the file. Members
// keep their order: a new key goes last, a changed one stays where it is.
//
// A file that another process leaves broken (not JSON) keeps the values last
// read until it is whole again or is replaced by the next write.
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
    // the text is one, see jsonparams::fromText) into the file as it is now;
    // false when the file cannot be written, though the layer keeps the
    // change until the file changes.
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
    // Reads the file again when it changed since it was last read. Called
    // with _mutex held, as is everything below.
    void refresh() const;
    // Reads the file into the document; false (the document as it was) when
    // the file is there but cannot be read or parsed.
    bool read(bool atStart) const;
    bool save();
    // Changes the document under the folder's write lock, after reading the
    // file as it is, and saves it when the change says so.
    template <typename Change>
    bool changeFile(Change change);

    mutable std::mutex _mutex;
    mutable jsonparams::Document _document;
    // The version of the file the document holds, and of a broken version
    // already reported.
    mutable util::FileVersion _version;
    mutable util::FileVersion _brokenVersion;
    boost::filesystem::path _path;
    std::unique_ptr<ILogger> _logger;
    bool _readOnly;
};

}  // namespace common
