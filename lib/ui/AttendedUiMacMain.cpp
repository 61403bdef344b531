#include "ui/AttendedUiMacMain.h"

#include "common/util/RoleNotBuilt.h"

int AttendedUiMacMain(int, char**) {
    return common::util::roleNotBuilt("AttendedUi");
}
