#pragma once

#include <memory>
#include <string>
#include <vector>

namespace macos {

// The shared workspace's openURL: (a browser page, a section of the system
// preferences). The stand-in records every URL it is asked for, so that
// tests and control-socket dumps can tell what the user would have seen, and
// answers as it was told to. It opens nothing unless the stand-in settings
// name a program to open with ("openUrlsWith", such as /usr/bin/xdg-open):
// a URL it takes is then handed to that program, started on its own, and
// only an openable one (below).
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

// Whether the text is a URL that can be opened: an absolute URL, beginning
// with its scheme (a letter, then letters, digits, "+", "-" or "."; then
// ":"), and holding only the characters a URL may hold (RFC 3986), every "%"
// followed by two hex digits. A relative reference names nothing to open,
// and one such as "--version" would reach the opening program as an option.
bool isOpenableUrl(const std::string& text);

// The program (and its first arguments) a taken URL is handed to; empty,
// the default, opens nothing. Set at start-up or by tests only.
void setUrlOpenCommand(std::vector<std::string> command);
std::vector<std::string> urlOpenCommand();

// The process's opener: the stand-in unless a test installed another
// (nullptr puts a fresh stand-in back).
IUrlOpener& urlOpener();
void setUrlOpener(std::shared_ptr<IUrlOpener> opener);

}  // namespace macos
