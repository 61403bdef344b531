#pragma once

#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under /tmp (or under `parent`), removed with everything in
// it when the object goes.
class TempDir {
public:
    explicit TempDir(const std::string& parent = std::string());
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return _path; }
    // path() + "/" + relative
    std::string file(const std::string& relative) const;
    // Writes a file (creating its folders) and returns its full path.
    std::string write(const std::string& relative, const std::string& content) const;

private:
    std::string _path;
};

// The whole content of a file; empty when it cannot be read.
std::string readFile(const std::string& path);
// Its lines, without their ends.
std::vector<std::string> readLines(const std::string& path);

}  // namespace testsupport
