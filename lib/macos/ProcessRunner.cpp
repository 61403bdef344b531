#include "macos/ProcessRunner.h"

#include "macos/Installed.h"

namespace macos {

IProcessRunner::~IProcessRunner() = default;

std::shared_ptr<IProcessRunner> processRunner() {
    return Installed<IProcessRunner>::get();
}

void setProcessRunner(std::shared_ptr<IProcessRunner> runner) {
    Installed<IProcessRunner>::set(std::move(runner));
}

}  // namespace macos
