/*
 * Answers each question with a single system call: fileExists() looks at a link itself, fileMode()
 * at its target.
 */
#include "support/FileFacts.h"

#include <sys/stat.h>

namespace testsupport {

bool fileExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

unsigned fileMode(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

}  // namespace testsupport
