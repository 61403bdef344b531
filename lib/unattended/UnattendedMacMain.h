#pragma once

// The unattended daemon's main, on the process skeleton.
int UnattendedMacMain(int argc, char** argv);
