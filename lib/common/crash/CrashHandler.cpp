/*
 * Gathers the upload address and the process's identity from the parameters, opens the crash
 * report database and launches the handler process on it. The order matters: the parameters are
 * checked before anything else changes, the working path is switched only while the handler is
 * looked for and the database opened, and uploads are enabled in the database before the handler
 * starts. Each failed step is logged and ends the setup with false.
 */
#include "common/crash/CrashHandler.h"

#include "common/logging/ILogger.h"
#include "common/params/IParams.h"
#include "common/util/ApplicationPaths.h"
#include "common/util/UrlEncoding.h"
#include "common/util/Version.h"

#include "crashpad/client/CrashReportDatabase.h"
#include "crashpad/client/CrashpadClient.h"

#include <boost/filesystem/operations.hpp>

#include <unistd.h>

#include <memory>
#include <vector>

namespace common {

namespace {

// Made on first use and shared by later calls; the initialisation of a local static is
// thread-safe.
const ILogger& logger() {
    static const std::unique_ptr<ILogger> instance = ILogger::create("SetupCrashHandler");
    return *instance;
}

std::string hostName() {
    // gethostname may leave a cut name without a terminator. The buffer starts zeroed and its last
    // byte is never offered to the call, so the text always ends.
    char name[1024] = {};
    if (::gethostname(name, sizeof(name) - 1) != 0) {
        return {};
    }
    return name;
}

// Adds an annotation when it has a value, and says so in the log.
void annotate(std::map<std::string, std::string>& annotations, const char* key, const char* what,
              const std::string& value) {
    // An empty value leaves the key out altogether, so a report has no "sessionid" rather than a
    // blank one.
    if (value.empty()) {
        return;
    }
    annotations[key] = value;
    logger().debug("Successfully added %s (%s) to Crash Handler", what, value.c_str());
}

}  // namespace

bool setupCrashHandler(IParams& params, const std::string& name, const std::map<std::string, std::string>&) {
    const ILogger& log = logger();
    const std::string url = params.getValue("MonitoringUrl", "");
    const std::string token = params.getValue("MonitoringToken", "");
    if (url.empty() || token.empty()) {
        log.warning("Missing parameter for Crash Handler: ServiceUrl and MonitoringToken");
        return false;
    }

    // These two are present in every report; the four below depend on their values.
    std::map<std::string, std::string> annotations{{"format", "minidump"}, {"version", util::kProgramVersion}};
    annotate(annotations, "hostname", "HostName", hostName());
    annotate(annotations, "sessionid", "SessionId", params.getValue("SessionId", ""));
    annotate(annotations, "deviceid", "DeviceId", params.getValue("DeviceId", ""));
    annotate(annotations, "installationid", "InstallationId", params.getValue("InstallationId", ""));

    const std::string previousDirectory = util::getWorkingPath();
    const boost::filesystem::path database = util::getUserWritePath() / (name + "CrashReportDB");
    util::setWorkingPath(database);

    const boost::filesystem::path handler = util::getExecutablePath() / "crashpad_handler";
    // With an error code, a missing or unreadable file gives false here instead of an exception.
    boost::system::error_code error;
    if (!boost::filesystem::is_regular_file(handler, error)) {
        log.warning("Crash Handler executable is not on expected path!");
        // This return skips the restore further down, so the earlier working path has to be put
        // back here as well.
        util::setWorkingPath(previousDirectory);
        return false;
    }

    const base::FilePath databasePath(database.string());
    std::unique_ptr<crashpad::CrashReportDatabase> reports = crashpad::CrashReportDatabase::Initialize(databasePath);
    util::setWorkingPath(previousDirectory);
    // Without settings the uploads cannot be enabled, so a database that opens but has none counts
    // as not opened.
    if (!reports || reports->GetSettings() == nullptr) {
        log.warning("Couldn't create crash report database on %s location.", database.string().c_str());
        if (!boost::filesystem::exists(database, error)) {
            log.warning("DB Location doesn't exist yet!");
        }
        // The mask keeps the mode bits only, printed in octal: a folder open to its owner and
        // readable by others shows as 755, and a missing one as 0.
        const auto permissions = boost::filesystem::status(database, error).permissions();
        log.warning("Permissions on folder: %o", static_cast<unsigned>(permissions & boost::filesystem::perms_mask));
        return false;
    }
    reports->GetSettings()->SetUploadsEnabled(true);

    // The address carries the token; it goes to the handler only, never into
    // the log. The token comes from the log service's answer: encoded, it
    // stays one query value whatever it holds.
    const std::string uploadAddress = url + "/api/dump?token=" + util::encodeUrlComponent(token);
    crashpad::CrashpadClient client;
    // The database folder serves as the metrics folder too, and no extra arguments are passed. The
    // two flags ask for a handler that is restarted if it exits, and for a start that is not
    // asynchronous.
    const bool started = client.StartHandler(base::FilePath(handler.string()), databasePath, databasePath,
                                             uploadAddress, annotations, std::vector<std::string>(), true, false);
    if (started) {
        log.info("Crash Handler started successfully!");
    } else {
        log.warning("Couldn't start Crash Handler!");
    }
    return started;
}

}  // namespace common
