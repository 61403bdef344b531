#include "loggerprocess/LoggerProcessMain.h"

#include "common/util/RoleNotBuilt.h"

int LoggerProcessMain(int, char**) {
    return common::util::roleNotBuilt("LoggerProcess");
}
