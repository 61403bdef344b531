#include "unattended/UnattendedMacMain.h"

#include "common/handler/ServiceRoleMain.h"
#include "common/util/RoleNotBuilt.h"

int UnattendedMacMain(int argc, char** argv) {
    // The daemon's application arrives with unattended access; until then a
    // factory installed by the caller (a test's application) runs.
    return common::handler::runServiceRole(argc, argv, helper::ApplicationType::Unattended);
}

int UnattendedUiMacMain(int, char**) {
    return common::util::roleNotBuilt("UnattendedUi");
}
