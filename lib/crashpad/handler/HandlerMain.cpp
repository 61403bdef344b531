/*
 * Runs the handler from its command line to its exit code, with one upload pass at the start and,
 * if a client is named, another after that client has ended. It returns 2 for a bad command line
 * and 1 for a database that can't be opened; the upload passes don't affect the result.
 */
#include "crashpad/handler/HandlerMain.h"

#include "crashpad/client/CrashReportDatabase.h"
#include "crashpad/client/HandlerOptions.h"
#include "crashpad/handler/ClientWatch.h"
#include "crashpad/handler/ReadToEnd.h"
#include "crashpad/handler/ReportUploader.h"

#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace crashpad::handler {

namespace {

constexpr std::chrono::seconds kUploadTimeout{30};

// The upload address, from the descriptor the client wrote it into.
std::string readUrl(int fd) {
    std::string url;
    readToEnd(fd, &url);
    ::close(fd);
    return url;
}

}  // namespace

int handlerMain(int argc, char** argv) {
    // A server that drops the connection must not end the handler.
    std::signal(SIGPIPE, SIG_IGN);
    internal::HandlerOptions options;
    std::string error;
    if (!internal::parseHandlerCommandLine(argc, argv, &options, &error)) {
        std::fprintf(stderr, "crashpad_handler: %s\n", error.c_str());
        return 2;
    }
    for (const std::string& argument : options.extraArguments) {
        std::fprintf(stderr, "crashpad_handler: ignoring %s\n", argument.c_str());
    }
    const std::string url = options.urlDescriptor >= 0 ? readUrl(options.urlDescriptor) : "";
    auto database = CrashReportDatabase::Initialize(base::FilePath(options.database));
    if (!database) {
        std::fprintf(stderr, "crashpad_handler: cannot open the database %s\n", options.database.c_str());
        return 1;
    }
    ReportUploader uploader(*database, url, options.annotations, kUploadTimeout);
    // This pass takes reports already pending, without waiting for the client to end.
    uploader.uploadPending();
    if (options.clientPid > 0) {
        waitForProcessEnd(options.clientPid);
        // A crashing client renames its report into the pending folder before its signal ends it,
        // so the wait has to come first for this pass to find that report.
        uploader.uploadPending();
    }
    return 0;
}

}  // namespace crashpad::handler
