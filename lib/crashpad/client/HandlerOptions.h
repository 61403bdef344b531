#pragma once

#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

namespace crashpad::internal {

// The command line of the handler program, built by the client and read by
// the handler:
//
//   crashpad_handler --database=PATH [--metrics-dir=PATH] [--url-fd=N]
//                    [--annotation=KEY=VALUE]... [--client-pid=PID] [ARGUMENT]...
//
// --url-fd names an inherited descriptor to read the upload address from
// (no address: nothing is uploaded); without --client-pid the handler
// uploads once and ends. Further arguments are the caller's; the handler
// knows none of them and ignores them.
struct HandlerOptions {
    std::string database;
    std::string metricsDir;
    int urlDescriptor = -1;
    std::map<std::string, std::string> annotations;
    pid_t clientPid = 0;
    std::vector<std::string> extraArguments;
};

std::vector<std::string> handlerCommandLine(const std::string& program, const HandlerOptions& options);

// False, with the reason in *error, when the database is missing or an
// option of ours is malformed.
bool parseHandlerCommandLine(int argc, const char* const* argv, HandlerOptions* options,
                             std::string* error);

}  // namespace crashpad::internal
