#pragma once

#include <memory>
#include <string>
#include <vector>

namespace macos {

// The shared workspace's openURL: (a browser page, a section of the system
// preferences). The stand-in opens nothing: it records every URL it is
// asked for, so that tests and control-socket dumps can tell what the user
// would have seen, and answers as it was told to.
class IUrlOpener {
public:
    static std::shared_ptr<IUrlOpener> create();

    virtual ~IUrlOpener() = default;
    // Whether the system took the URL.
    virtual bool openURL(const std::string& url) = 0;
    // Every URL asked for, in order, taken or not.
    virtual std::vector<std::string> openedUrls() const = 0;
    // What the next calls answer (true until set).
    virtual void setOpenResult(bool taken) = 0;
};

// The process's opener: the stand-in unless a test installed another
// (nullptr puts a fresh stand-in back).
IUrlOpener& urlOpener();
void setUrlOpener(std::shared_ptr<IUrlOpener> opener);

}  // namespace macos
