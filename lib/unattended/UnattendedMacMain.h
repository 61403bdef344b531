#pragma once

// The unattended daemon's main, on the process skeleton.
int UnattendedMacMain(int argc, char** argv);

// The unattended user-interface agent's main.
int UnattendedUiMacMain(int argc, char** argv);
