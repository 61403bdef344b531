#pragma once

#include <string>
#include <utility>

namespace base {

// A path in the form the crash-reporting calls take: the UTF-8 path text as
// it is, with no normalisation.
class FilePath {
public:
    using StringType = std::string;

    FilePath() = default;
    explicit FilePath(StringType path) : _path(std::move(path)) {}

    const StringType& value() const { return _path; }
    bool empty() const { return _path.empty(); }

    // This path and one more component, joined by exactly one slash.
    FilePath Append(const StringType& component) const {
        if (_path.empty()) {
            return FilePath(component);
        }
        if (_path.back() == '/') {
            return FilePath(_path + component);
        }
        return FilePath(_path + "/" + component);
    }

    // The last component ("b" of "/a/b" and of "/a/b/").
    FilePath BaseName() const {
        std::string trimmed = _path;
        while (trimmed.size() > 1 && trimmed.back() == '/') {
            trimmed.pop_back();
        }
        const auto slash = trimmed.rfind('/');
        return FilePath(slash == std::string::npos || trimmed.size() == 1 ? trimmed
                                                                          : trimmed.substr(slash + 1));
    }

    bool operator==(const FilePath& other) const { return _path == other._path; }
    bool operator!=(const FilePath& other) const { return _path != other._path; }
    bool operator<(const FilePath& other) const { return _path < other._path; }

private:
    StringType _path;
};

}  // namespace base
