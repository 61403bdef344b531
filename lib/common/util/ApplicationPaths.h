#pragma once

#include <boost/filesystem/path.hpp>

#include <string>

namespace common::util {

// The full path of the running executable, canonical (symbolic links and "."
// or ".." resolved) and lexically normal; the raw path, normalised, when it
// cannot be made canonical.
boost::filesystem::path getExecutablePathAndFilename();

// The folder of that executable.
boost::filesystem::path getExecutablePath();

// The application's main folder: the folder that contains the application
// bundle (X.app) when the program runs from one, otherwise the executable's
// own folder.
boost::filesystem::path getApplicationMainPath();

// The main folder joined with "appdata", created (mode 0755) when missing;
// empty when it cannot be created.
boost::filesystem::path getUserWritePath();

// True when something already exists at the path or the missing folders were
// created; the created folder gets exactly the bits 0777. Logs and returns
// false when the folders cannot be created; throws a filesystem error when
// the bits of the new folder cannot be set.
bool createAndSetFullAccessRightsToDirectory(const std::wstring& path);

// The folders the unattended daemon makes for the code it downloads: the
// applet cache below the main folder, and below the working folder one
// folder per applet started, whose name begins with the prefix.
inline constexpr const char* kAppletCacheFolder = "downloads";
inline constexpr const char* kAppletFolderPrefix = "var/tmp/Solvane Remote Support - ";

// The process's current directory (UTF-8); empty when it cannot be read.
std::string getWorkingPath();

// Makes the path the process's current directory when something exists
// there; otherwise nothing changes. Affects every thread of the process.
void setWorkingPath(const boost::filesystem::path& path);

}  // namespace common::util
