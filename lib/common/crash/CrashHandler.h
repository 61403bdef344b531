#pragma once

#include <map>
#include <string>

namespace common {

class IParams;

// Starts the out-of-process crash handler for this role: opens (or creates)
// the crash report database "<name>CrashReportDB" in the application-data
// folder, enables uploads and starts "crashpad_handler" from the executable's
// folder with the upload address (parameters "MonitoringUrl" and
// "MonitoringToken") and the process's identity as annotations. True when the
// handler started; a process without one simply runs on. `files` is not
// attached to reports.
bool setupCrashHandler(IParams& params, const std::string& name, const std::map<std::string, std::string>& files);

}  // namespace common
