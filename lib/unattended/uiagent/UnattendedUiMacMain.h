#pragma once

// The unattended user-interface agent's main.
int UnattendedUiMacMain(int argc, char** argv);
