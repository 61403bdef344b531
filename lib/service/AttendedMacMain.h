#pragma once

// The attended service's main: the support session with remote control
// inside it, on the process skeleton.
int AttendedMacMain(int argc, char** argv);
