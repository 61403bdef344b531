#pragma once

#include <string>

namespace macos {

// The running program as the main bundle describes it. A program inside an
// application bundle lies at X.app/Contents/MacOS/exe; its bundle is X.app. A
// program outside a bundle is its own bundle's folder.

// The executable's full path, as the system reports it for this process.
std::string mainBundleExecutablePath();

// The bundle's folder: three levels above an executable in Contents/MacOS,
// otherwise the executable's own folder.
std::string mainBundlePath();

// Whether the executable lies inside an application bundle (and so its
// bundle is not its own folder).
bool runsFromApplicationBundle();

// Makes the stand-in describe another executable (tests lay out both kinds of
// folder); empty goes back to the running one.
void setMainExecutablePath(const std::string& path);

}  // namespace macos
