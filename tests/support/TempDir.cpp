/*
 * Makes a folder with a unique name, hands out paths and writes files inside it, and deletes the
 * tree on destruction. The free functions read whole files back, and readLines builds on readFile,
 * so an unreadable file gives no lines.
 */
#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <cstdlib>

namespace testsupport {

TempDir::TempDir(const std::string& parent) {
    const std::filesystem::path base = parent.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(parent);
    std::string pattern = (base / "quillon-test-XXXXXX").string();
    // mkdtemp replaces the six X's in the buffer it is given, so pattern holds the real folder
    // name only after this call.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    _path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload is used because an exception leaving a destructor would end the
    // process.
    std::filesystem::remove_all(_path, ignored);
}

std::string TempDir::file(const std::string& relative) const {
    return _path + "/" + relative;
}

std::string TempDir::write(const std::string& relative, const std::string& content) const {
    const std::filesystem::path full = file(relative);
    std::filesystem::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out << content;
    return full.string();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream text(readFile(path));
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace testsupport
