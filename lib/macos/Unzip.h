#pragma once

#include "macos/ProcessRunner.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace macos {

// Info-ZIP's unzip, the system's tool, run from an argument vector (never
// through a shell) with the archive's path taken literally: unzip reads it as
// a wildcard pattern, so "a[1].zip" would open "a1.zip" instead.

// What every run of unzip is held to unless its caller asks for less: how
// long it may run, and how many bytes an extraction may write (archives come
// from the network, and a few megabytes can inflate to many gigabytes).
inline constexpr std::chrono::minutes kUnzipTimeLimit{10};
inline constexpr std::uint64_t kDefaultUnzipByteLimit = std::uint64_t{4} << 30;

// The byte bound of this process's extractions: kDefaultUnzipByteLimit until
// the role's start-up sets the one its parameters name.
std::uint64_t unzipByteLimit();
void setUnzipByteLimit(std::uint64_t bytes);

struct UnzipOptions {
    // -q: no listing of the entries on the tool's output.
    bool quiet = false;
    // The tool is killed once it has run this long, with what it started
    // (its status is then 128 + SIGKILL); zero or less waits without end.
    std::chrono::milliseconds timeLimit = kUnzipTimeLimit;
    // An archive whose entries would write more is refused before unzip runs.
    std::uint64_t byteLimit = unzipByteLimit();
};

// "unzip -t ARCHIVE": tests every entry; the tool's exit status (0 when all
// are sound).
IProcessRunner::Result unzipTest(const std::string& archive, UnzipOptions options = {});

// Why the archive must not be unpacked, or tested either: an entry that
// would lead out, or more bytes than the options' bound; empty when it may,
// and when its directory cannot be read (unzip's own test reports that).
std::string unzipRefusal(const std::string& archive, UnzipOptions options = {});

// What an extraction came to: unzip's exit status, or a refusal before unzip
// ran or after it, with the reason.
struct UnzipExtraction {
    int status = -1;
    // Set when the archive was refused: an entry (or, after the run, a
    // symbolic link it made) would lead outside the folder, it would write
    // more than the byte bound, or its directory cannot be read.
    std::string refusal;

    bool succeeded() const { return status == 0 && refusal.empty(); }
};

// "unzip -o ARCHIVE -d FOLDER" (overwriting what is there), after checking
// that no entry leads outside the folder (an absolute name, a ".." step, a
// path behind a symbolic link of the archive) and that the entries, inflated
// as unzip will inflate them, stay within the byte bound. A link the run made
// that points outside the folder is removed and refuses the archive, however
// the run ended.
UnzipExtraction unzipInto(const std::string& archive, const std::string& folder, UnzipOptions options = {});

// The test and the extraction into a fresh folder side by side, for a caller
// that takes the folder's content only when both succeeded; each as the
// functions above run it, once the archive has passed the checks before
// unzip, so that the test too inflates nothing past the byte bound.
struct UnzipTestedExtraction {
    IProcessRunner::Result test;
    // False when the archive was refused before the test could run.
    bool tested = false;
    UnzipExtraction extraction;
};
UnzipTestedExtraction unzipTestedInto(const std::string& archive, const std::string& folder,
                                      UnzipOptions options = {});

// The archive's path as unzip must be given it: each of "[", "*" and "?"
// within brackets.
std::string unzipLiteralPath(const std::string& archive);

}  // namespace macos
