#pragma once

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace common {

// Where the logger process of an installation listens and where the
// installation's roles reach it: a socket in the user's own temporary folder,
// which only that user and root may enter, named after the installation's
// full path, so that installations in folders of the same name never meet.
// Beside it lies the hand-over file, in which the role that starts the logger
// process leaves what must not go on the process's command line (which every
// local user can read).
struct LoggerSocketPlace {
    std::string socket;
    std::string handOver;

    // A socket address holds a path of at most 103 bytes on the Mac (107
    // here); a name that would make the path longer is a digest of the path.
    static constexpr std::size_t kMaxSocketPath = 103;

    // Both sides call this with the folder that holds the application, which
    // the logger process shares with the role beside it. Nothing, with the
    // reason, when the user's temporary folder cannot be had (someone else
    // took its name) or even a digest would not fit.
    static std::optional<LoggerSocketPlace> of(const boost::filesystem::path& installation,
                                               std::string* problem = nullptr);

    // The starting role's side: the values as the members of a JSON object,
    // in a file of mode 0600 that replaces any earlier one; false when it
    // cannot be written. The logger process reads it as a parameter layer.
    bool handOverValues(const std::map<std::string, std::string>& values) const;
    // At the role's end, with the logger process gone.
    void removeHandOver() const;
};

}  // namespace common
