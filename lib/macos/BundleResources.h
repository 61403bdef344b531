#pragma once

#include <string>

namespace macos {

// The main bundle's resources folder (NSBundle's resourcePath): Contents/
// Resources of the application bundle the executable runs from
// (X.app/Contents/MacOS/exe), or the executable's own folder when it runs
// outside a bundle. Empty when the executable's path cannot be read.
std::string mainBundleResourcePath();

// Puts the resources elsewhere (tests, a process started from a build tree);
// an empty path restores the folder found from the executable.
void setMainBundleResourcePath(const std::string& path);

// The path of the resource "<name>.<extension>" in the resources folder
// (NSBundle's pathForResource:ofType:); empty when there is no such file.
std::string pathForResource(const std::string& name, const std::string& extension);

}  // namespace macos
