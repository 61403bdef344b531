#pragma once

#include <map>
#include <string>

namespace crashpad::internal {

// Installs handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT and SIGTRAP
// that write one report (ReportFormat.h) into the database at `database` (an
// absolute path whose folders exist) and then let the signal end the process
// with its default action, so the process still dies by its signal.
//
// The handlers run on an alternate signal stack, installed for the calling
// thread, so a stack overflow of that thread is reported too; other threads'
// faults are reported on their own stacks. Everything the handler writes
// except the signal's own facts is prepared here; at crash time it only
// opens, writes, renames and closes. A later call replaces the annotations.
bool installFatalSignalHandlers(const std::string& database,
                                const std::map<std::string, std::string>& annotations);

}  // namespace crashpad::internal
