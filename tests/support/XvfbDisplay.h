#pragma once

#include "support/Subprocess.h"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

namespace testsupport {

// A virtual X display (Debian's Xvfb) of one 24-bit screen on the first free
// display number, for the tests of input through XTest; ended when the
// object goes.
class XvfbDisplay {
public:
    XvfbDisplay(int width, int height) {
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        // Xvfb writes the number it took to its output once it is ready.
        _process = std::make_unique<Subprocess>(std::vector<std::string>{
            "/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"});
        const auto number = _process->readLine(std::chrono::seconds(20));
        if (!number || number->empty()) {
            throw std::runtime_error("Xvfb did not come up");
        }
        _name = ":" + *number;
    }

    // ":N".
    const std::string& name() const { return _name; }

private:
    std::unique_ptr<Subprocess> _process;
    std::string _name;
};

}  // namespace testsupport
