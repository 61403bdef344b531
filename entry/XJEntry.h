#pragma once

// The library's exported entry functions: one per process role. Each takes
// the process's argument count and vector and returns its exit code.
#define XJ_EXPORT __attribute__((visibility("default")))

XJ_EXPORT int XJ_AttendedMacMain(int argc, char** argv);
XJ_EXPORT int XJ_AttendedUiMacMain(int argc, char** argv);
XJ_EXPORT int XJ_UnattendedMacMain(int argc, char** argv);
XJ_EXPORT int XJ_UnattendedUiMacMain(int argc, char** argv);
XJ_EXPORT int XJ_LoggerProcessMain(int argc, char** argv);
