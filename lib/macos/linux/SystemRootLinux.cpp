#include "macos/SystemRoot.h"

namespace macos {

namespace {
std::string& rootSetting() {
    static std::string root = "/";
    return root;
}
}  // namespace

void setSystemRoot(const std::string& root) {
    rootSetting() = root.empty() ? std::string("/") : root;
}

const std::string& systemRoot() {
    return rootSetting();
}

std::string systemPath(const std::string& absolutePath) {
    const std::string& root = rootSetting();
    if (root == "/") {
        return absolutePath;
    }
    std::string base = root;
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    return base + absolutePath;
}

}  // namespace macos
