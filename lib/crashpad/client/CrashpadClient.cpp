/*
 * Starts crash reporting for this process: prepares the database, launches the handler process and
 * then installs the signal handlers. Each step runs only when the one before succeeded, and both
 * sides get the same database path and the same annotations.
 */
#include "crashpad/client/CrashpadClient.h"

#include "crashpad/client/CrashReportDatabase.h"
#include "crashpad/client/FatalSignalHandler.h"
#include "crashpad/client/HandlerLauncher.h"
#include "crashpad/client/HandlerOptions.h"

#include <climits>

#include <unistd.h>

namespace crashpad {

namespace {

// The signal handlers and the handler process keep using the path after the
// process may have changed its current folder.
std::string absolute(const std::string& path) {
    // An empty path stays empty, so a metrics folder that was not given does not turn into the
    // current folder.
    if (path.empty() || path[0] == '/') {
        return path;
    }
    char current[PATH_MAX];
    if (::getcwd(current, sizeof(current)) == nullptr) {
        return path;
    }
    return base::FilePath(current).Append(path).value();
}

}  // namespace

bool CrashpadClient::StartHandler(const base::FilePath& handler, const base::FilePath& database,
                                  const base::FilePath& metricsDir, const std::string& url,
                                  const std::map<std::string, std::string>& annotations,
                                  const std::vector<std::string>& arguments, bool /*restartable*/,
                                  bool asynchronousStart) {
    if (handler.empty() || database.empty()) {
        return false;
    }
    const std::string databasePath = absolute(database.value());
    // Only the creation and check of the database are wanted here; the object goes away at once.
    if (!CrashReportDatabase::Initialize(base::FilePath(databasePath))) {
        return false;
    }
    std::map<std::string, std::string> kept;
    for (const auto& [key, value] : annotations) {
        // A key such as "a=b" is dropped silently, as is an empty one; the start goes on without
        // it.
        if (!key.empty() && key.find('=') == std::string::npos) {
            kept.emplace(key, value);
        }
    }
    internal::HandlerOptions options;
    options.database = databasePath;
    options.metricsDir = absolute(metricsDir.value());
    // The options carry only a descriptor number, or -1 for no address; the address itself is
    // passed to launchHandler apart from the command line.
    options.urlDescriptor = url.empty() ? -1 : internal::kUrlDescriptor;
    options.annotations = kept;
    options.clientPid = ::getpid();
    options.extraArguments = arguments;
    if (!internal::launchHandler(internal::handlerCommandLine(absolute(handler.value()), options),
                                 url, !asynchronousStart)) {
        return false;
    }
    return internal::installFatalSignalHandlers(databasePath, kept);
}

}  // namespace crashpad
