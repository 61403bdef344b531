#pragma once

#include <string>

namespace testsupport {

// A file system of the test's own (the tests run as root) mounted on a new
// folder of the test, unmounted when the object goes.
//
//     testsupport::ScopedMount full(dir.file("full"), "tmpfs", "size=64k");
//     if (!full.mounted()) GTEST_SKIP() << "no tmpfs here";
class ScopedMount {
public:
    // The folder is made; options as mount(8) takes them ("size=64k").
    ScopedMount(std::string mountPoint, const std::string& type, const std::string& options = "");
    ~ScopedMount();
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;

    bool mounted() const { return _mounted; }
    const std::string& path() const { return _path; }

private:
    std::string _path;
    bool _mounted = false;
};

}  // namespace testsupport
