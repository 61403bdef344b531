/*
 * Removes the queues whose names begin with an installation's id and an underscore, and reports
 * those that could be removed.
 */
#include "interprocess/datalink/InstallationQueues.h"

#include "interprocess/datalink/IMessageQueue.h"

namespace interprocess {

std::vector<std::string> removeInstallationQueues(const std::string& installationId) {
    return removeInstallationQueues(installationId, IMessageQueueFactory::create());
}

std::vector<std::string> removeInstallationQueues(const std::string& installationId,
                                                  const std::shared_ptr<IMessageQueueFactory>& queues) {
    std::vector<std::string> removed;
    if (installationId.empty()) {
        return removed;
    }
    // The underscore ends the id: for "ab" the name "ab_x" is taken, while "abc_x" is left alone.
    for (const std::string& name : queues->namesStartingWith(installationId + "_")) {
        if (queues->remove(name)) {
            removed.push_back(name);
        }
    }
    return removed;
}

}  // namespace interprocess
