/*
 * Passes each exported entry function on to the internal main of its role, with the arguments
 * unchanged, and returns that main's exit code. A program therefore needs only the exported header
 * to take on a role.
 */
#include "entry/XJEntry.h"

#include "loggerprocess/LoggerProcessMain.h"
#include "service/AttendedMacMain.h"
#include "ui/AttendedUiMacMain.h"
#include "unattended/UnattendedMacMain.h"
#include "unattended/uiagent/UnattendedUiMacMain.h"

int XJ_AttendedMacMain(int argc, char** argv) {
    return AttendedMacMain(argc, argv);
}

int XJ_AttendedUiMacMain(int argc, char** argv) {
    return AttendedUiMacMain(argc, argv);
}

int XJ_UnattendedMacMain(int argc, char** argv) {
    return UnattendedMacMain(argc, argv);
}

int XJ_UnattendedUiMacMain(int argc, char** argv) {
    return UnattendedUiMacMain(argc, argv);
}

int XJ_LoggerProcessMain(int argc, char** argv) {
    return LoggerProcessMain(argc, argv);
}
