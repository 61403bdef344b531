// A program for launchd to start: writes the label of the job that started
// it, as the program itself finds it, into a file, then waits to be stopped.
//
//   label_reporter LAUNCHCTL STATE_FOLDER OUTPUT
#include "common/launchd/ILaunchCtl.h"
#include "macos/LaunchdTools.h"

#include <fstream>
#include <string>

#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        return 2;
    }
    macos::setLaunchctlCommand({argv[1], "--state-folder", argv[2]});
    const std::string label = common::ILaunchCtl::getActualDaemonLabel();
    const std::string output = argv[3];
    {
        std::ofstream out(output + ".tmp");
        out << label << "\n";
    }
    std::rename((output + ".tmp").c_str(), output.c_str());
    for (;;) {
        ::pause();
    }
}
