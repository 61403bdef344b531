/*
 * Gives runners a fallback for time-limited runs and passes the process-wide runner to and from
 * Installed, which does the keeping.
 */
#include "macos/ProcessRunner.h"

#include "macos/Installed.h"

namespace macos {

IProcessRunner::~IProcessRunner() = default;

IProcessRunner::Result IProcessRunner::runWithTimeLimit(const std::string& program,
                                                        const std::vector<std::string>& arguments,
                                                        std::chrono::milliseconds /*timeLimit*/) {
    // The limit is dropped here, so a runner that can enforce one must override this.
    return run(program, arguments);
}

std::shared_ptr<IProcessRunner> processRunner() {
    return Installed<IProcessRunner>::get();
}

void setProcessRunner(std::shared_ptr<IProcessRunner> runner) {
    Installed<IProcessRunner>::set(std::move(runner));
}

}  // namespace macos
