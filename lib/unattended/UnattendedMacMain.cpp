/*
 * Installs the daemon's application factory, then runs the shared service-role main and returns
 * its result.
 */
#include "unattended/UnattendedMacMain.h"

#include "unattended/daemon/UnattendedApplication.h"

#include "common/handler/ServiceRoleMain.h"

int UnattendedMacMain(int argc, char** argv) {
    common::IApplication::extendedCreateDelegate = quillon::unattended::makeDaemonFactory();
    return common::handler::runServiceRole(argc, argv, helper::ApplicationType::Unattended);
}
