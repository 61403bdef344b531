/*
 * Runs the unattended UI role and exits with its result.
 */
#include "entry/XJEntry.h"

int main(int argc, char** argv) {
    return XJ_UnattendedUiMacMain(argc, argv);
}
