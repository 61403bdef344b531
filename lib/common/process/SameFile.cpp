/*
 * Compares device and inode numbers; lstat leaves a link unfollowed, so a link never matches its
 * target.
 */
#include "common/process/SameFile.h"

#include <sys/stat.h>

namespace common {

bool isSameFile(int descriptor, const std::string& path) {
    struct stat open {};
    struct stat named {};
    return ::fstat(descriptor, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

}  // namespace common
