#pragma once

#include "macos/ProcessRunner.h"

#include <chrono>
#include <string>

namespace macos {

// Info-ZIP's unzip, the system's tool, run from an argument vector (never
// through a shell) with the archive's path taken literally: unzip reads it as
// a wildcard pattern, so "a[1].zip" would open "a1.zip" instead.

struct UnzipOptions {
    // -q: no listing of the entries on the tool's output.
    bool quiet = false;
    // When positive, the tool is killed once it has run this long (its
    // status is then 128 + SIGKILL).
    std::chrono::milliseconds timeLimit{0};
};

// "unzip -t ARCHIVE": tests every entry; the tool's exit status (0 when all
// are sound).
IProcessRunner::Result unzipTest(const std::string& archive, UnzipOptions options = {});

// What an extraction came to: unzip's exit status, or a refusal before unzip
// ran or after it, with the reason.
struct UnzipExtraction {
    int status = -1;
    // Set when the archive was refused: an entry (or, after the run, a
    // symbolic link it made) would lead outside the folder, or its directory
    // cannot be read.
    std::string refusal;

    bool succeeded() const { return status == 0 && refusal.empty(); }
};

// "unzip -o ARCHIVE -d FOLDER" (overwriting what is there), after checking
// that no entry leads outside the folder: an absolute name, a ".." step, a
// path behind a symbolic link of the archive. A link the extraction made that
// points outside the folder is removed and refuses the archive.
UnzipExtraction unzipInto(const std::string& archive, const std::string& folder, UnzipOptions options = {});

// The archive's path as unzip must be given it: each of "[", "*" and "?"
// within brackets.
std::string unzipLiteralPath(const std::string& archive);

}  // namespace macos
