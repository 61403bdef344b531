#pragma once

#include <string>
#include <vector>

namespace testsupport {

// A network namespace of the test's own (a unique name) holding one veth
// pair, v0 with 10.9.0.1/24 and v1, both up, and a default route via
// 10.9.0.2; removed with everything in it when the object goes. Throws
// std::runtime_error when `ip` refuses.
class NetworkNamespace {
public:
    NetworkNamespace();
    ~NetworkNamespace();
    NetworkNamespace(const NetworkNamespace&) = delete;
    NetworkNamespace& operator=(const NetworkNamespace&) = delete;

    // Runs `ip -n <namespace>` with the arguments ({"route", "del", "default"}).
    void ip(std::vector<std::string> arguments) const;
    // The namespace's file, for setns.
    std::string path() const { return "/run/netns/" + _name; }

private:
    std::string _name;
};

// Runs the calling thread in the namespace until the object goes.
class ScopedThreadNamespace {
public:
    explicit ScopedThreadNamespace(const std::string& path);
    ~ScopedThreadNamespace();
    ScopedThreadNamespace(const ScopedThreadNamespace&) = delete;
    ScopedThreadNamespace& operator=(const ScopedThreadNamespace&) = delete;

private:
    int _own;
};

}  // namespace testsupport
