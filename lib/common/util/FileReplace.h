#pragma once

#include <boost/filesystem/path.hpp>

#include <string>

namespace common::util {

// Replaces the whole content of a file so that a crash or a full disk at any
// moment leaves either the old content or the new one, never a mix or an
// empty file: the content goes into a temporary file in the same folder, is
// flushed to the disk, and the temporary file is renamed over the old one. A
// replaced file keeps its permission bits (and, where the process may, its
// owner); a symbolic link is followed and its target replaced. False, with
// the old file untouched, when the path is empty or any step fails.
bool replaceFileContent(const boost::filesystem::path& path, const std::string& content);

// The same, giving the new file exactly the permission bits `mode`, whatever
// the old file had and whatever the process's file-creation mask: for a file
// that must stay private from the first byte on.
bool replaceFileContent(const boost::filesystem::path& path, const std::string& content, unsigned mode);

// The file a replace of `path` writes: the target of a symbolic link, the
// path itself otherwise.
boost::filesystem::path replacedFileOf(const boost::filesystem::path& path);

}  // namespace common::util
