#pragma once

#include <memory>
#include <utility>

namespace macos {

// The one process-wide instance of a stand-in interface: the Linux
// implementation (Interface::create()) until a test installs a double.
// Installed at start-up or by tests only; nullptr puts the real one back.
template <typename Interface>
class Installed {
public:
    static std::shared_ptr<Interface> get() { return slot(); }
    static void set(std::shared_ptr<Interface> instance) {
        slot() = instance ? std::move(instance) : Interface::create();
    }

private:
    static std::shared_ptr<Interface>& slot() {
        static std::shared_ptr<Interface> instance = Interface::create();
        return instance;
    }
};

}  // namespace macos
