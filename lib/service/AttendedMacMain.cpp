#include "service/AttendedMacMain.h"

#include "common/handler/ServiceRoleMain.h"

#include <unistd.h>

int AttendedMacMain(int argc, char** argv) {
    // The attended service acts for whoever is at the machine; it runs as
    // root when it can.
    [[maybe_unused]] const int ignored = ::setuid(0);
    // The session application arrives with the attended session; until then a
    // factory installed by the caller (a test's application) runs.
    return common::handler::runServiceRole(argc, argv, helper::ApplicationType::Attended);
}
