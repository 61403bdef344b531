#pragma once

// The attended user interface's main.
int AttendedUiMacMain(int argc, char** argv);
