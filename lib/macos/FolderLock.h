#pragma once

#include <string>

namespace macos {

// An exclusive lock on a folder (flock on the folder itself), held from
// construction to destruction: the writers of the files in it that take it
// wait for each other, in this process (every lock opens the folder anew)
// and in any other. It needs no file of its own and no right to write in the
// folder. A folder that cannot be opened (an empty path is the current
// folder) is not locked; the lock then only says so through `held`, and
// `error` says why.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool held() const { return _descriptor >= 0; }
    // Why it is not held: the system's error number (0 while held).
    int error() const { return _error; }

private:
    int _descriptor = -1;
    int _error = 0;
};

}  // namespace macos
