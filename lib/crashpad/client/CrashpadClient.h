#pragma once

#include "crashpad/base/FilePath.h"

#include <map>
#include <string>
#include <vector>

namespace crashpad {

// Starts the crash handler process for the calling process and arms the
// process's fatal-signal handlers. Names follow the crashpad client library
// these calls stand in for.
class CrashpadClient {
public:
    CrashpadClient() = default;
    CrashpadClient(const CrashpadClient&) = delete;
    CrashpadClient& operator=(const CrashpadClient&) = delete;

    // Opens (or creates) the database, starts `handler` with the database,
    // the metrics folder, the upload address, the annotations and this
    // process's id, followed by `arguments`, and installs the fatal-signal
    // handlers, which from then on write a report into the database when the
    // process crashes. The handler uploads the reports (when the database's
    // settings allow it) and ends after this process has.
    //
    // The reports are written by this process itself, so they do not need
    // the handler to be alive at crash time; `restartable` is therefore
    // accepted and not needed: a report written while no handler runs is
    // uploaded by the next one. With `asynchronousStart` false the result
    // says whether the handler program was executed; with true, only whether
    // it could be launched. Annotation keys that are empty or hold "=" are
    // left out. False, with no signal handler installed, when anything fails.
    bool StartHandler(const base::FilePath& handler, const base::FilePath& database,
                      const base::FilePath& metricsDir, const std::string& url,
                      const std::map<std::string, std::string>& annotations,
                      const std::vector<std::string>& arguments, bool restartable,
                      bool asynchronousStart);
};

}  // namespace crashpad
