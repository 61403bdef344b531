#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Readers of the text files through which Linux gives its facts (/proc, /sys,
// /etc). Every path is absolute and read under the system root.
namespace macos::facts {

// The whole file; nullopt when it cannot be read.
std::optional<std::string> readFile(const std::string& absolutePath);

// The file's lines, without their line ends; empty when it cannot be read.
std::vector<std::string> readLines(const std::string& absolutePath);

// The first line without trailing blanks; empty when the file cannot be read.
std::string firstLine(const std::string& absolutePath);

// The text without blanks at either end.
std::string trim(const std::string& text);

// The value of a "key=value" line of a shell-style variable file
// (os-release, machine-info, default/locale), its quotes and escapes removed;
// nullopt when the key is not set.
std::optional<std::string> shellVariable(const std::string& absolutePath, const std::string& key);

// value * factor, or nothing when the product does not fit 64 bits: a count
// read from a file is checked before it is scaled, and one that cannot be
// scaled is not read.
std::optional<std::uint64_t> scaled(std::uint64_t value, std::uint64_t factor);

// The system's default locale without encoding and modifier
// ("pt_BR.UTF-8@euro" gives "pt_BR"): LANG of /etc/locale.conf, else of
// /etc/default/locale; empty when neither sets it. The program reads no
// environment variables, so this stands in for the user's locale.
std::string systemLocale();

}  // namespace macos::facts
