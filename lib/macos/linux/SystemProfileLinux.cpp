#include "macos/linux/FactFiles.h"
#include "macos/linux/LinuxSystemFacts.h"

namespace macos {

namespace {

// os-release(5): /etc/os-release, else the vendor's copy in /usr/lib.
std::string osReleaseValue(const std::string& key) {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        if (facts::readFile(path)) {
            return facts::shellVariable(path, key).value_or("");
        }
    }
    return {};
}

}  // namespace

std::string LinuxSystemFacts::operatingSystemName() const {
    return osReleaseValue("PRETTY_NAME");
}

std::string LinuxSystemFacts::operatingSystemVersionString() const {
    // Shaped like a Mac's "Version 13.4 (Build 22F66)", with the kernel's
    // release as the build.
    const std::string version = osReleaseValue("VERSION_ID");
    if (version.empty()) {
        return {};
    }
    const std::string build = facts::firstLine("/proc/sys/kernel/osrelease");
    return "Version " + version + (build.empty() ? std::string() : " (Build " + build + ")");
}

std::string LinuxSystemFacts::bootRomVersion() const {
    return facts::firstLine("/sys/class/dmi/id/bios_version");
}

std::string LinuxSystemFacts::localizedHostName() const {
    // The name the user gave the machine, which may hold blanks and any
    // character; the kernel's host name where none was given.
    const std::string pretty = facts::shellVariable("/etc/machine-info", "PRETTY_HOSTNAME").value_or("");
    return pretty.empty() ? facts::firstLine("/proc/sys/kernel/hostname") : pretty;
}

std::string LinuxSystemFacts::localeIdentifier() const {
    // The system's default locale ("en_US.UTF-8@euro" is en_US); the program
    // reads no environment variables.
    const std::string locale = facts::systemLocale();
    if (locale == "C" || locale == "POSIX") {
        return "en_US_POSIX";
    }
    return locale;
}

}  // namespace macos
