#pragma once

#include "common/params/IParams.h"
#include "common/params/JsonFileParams.h"

#include <boost/filesystem/path.hpp>

#include <optional>
#include <set>
#include <string>

namespace common {

// A JSON parameter file as a role reads its own files (its writable
// parameter file and the first-run snapshot "mandatory.json"):
// - a key that no member has exactly is found in any letter case, since
//   earlier versions wrote the keys of the command line in lower case
//   ("sessionid") while the readers ask for "SessionId";
// - a member named in `textKeys` (in any case) counts only when it holds a
//   text (a non-empty string, or an integer, as the file stores a text of
//   digits): the installation's identity values are texts, and a damaged one
//   (null, a boolean, an object, an empty string) must neither hide nor be
//   copied over the good value of another layer. It is reported once, here.
// A write goes to the member the key finds (the file's own spelling) and
// removes the key's members of other spellings, so each key has one.
class RoleParameterFile final : public IParams {
public:
    RoleParameterFile(const boost::filesystem::path& path, bool readOnly, std::set<std::string> textKeys);

    bool isReadOnly() const override;
    std::string getValue(const std::string& key, const std::string& defaultValue) const override;
    bool setValue(const std::string& key, const std::string& value) override;
    bool hasValue(const std::string& key) const override;
    // Removes the member in every letter case; true when one was removed.
    bool removeValue(const std::string& key) override;
    // The members' names as the file has them, damaged ones included.
    std::set<std::string> getKeys() const override;

private:
    // The name of the member that answers for the key, if any counts.
    std::optional<std::string> memberFor(const std::string& key) const;
    std::optional<std::string> spellingOf(const std::string& key) const;
    bool isTextKey(const std::string& key) const;

    JsonFileParams _file;
    std::set<std::string> _textKeys;  // case-free forms
};

}  // namespace common
