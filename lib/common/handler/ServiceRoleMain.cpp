#include "common/handler/ServiceRoleMain.h"

#include "common/handler/ApplicationHandler.h"
#include "common/util/MachineSettings.h"

#include <openssl/ssl.h>

#include <csignal>

namespace common::handler {

namespace {
void ignoreTermination(int) {}
}  // namespace

int runServiceRole(int argc, char** argv, helper::ApplicationType type) {
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = ignoreTermination;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    OPENSSL_init_ssl(0, nullptr);

    // The machine the stand-ins emulate must be in place before the first
    // fact is read.
    if (!util::applyMachineSettings()) {
        return 1;
    }
    ApplicationHandler handler(argc, argv, type);
    return handler.startApplication();
}

}  // namespace common::handler
