#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace interprocess {

class IMessageQueueFactory;

// Removes the message queues of the installation with this id, every queue
// named from it and "_", and gives their names; processes that hold one
// keep their mapping. Nothing is removed for an empty id: that name is no
// installation's alone.
std::vector<std::string> removeInstallationQueues(const std::string& installationId);
std::vector<std::string> removeInstallationQueues(const std::string& installationId,
                                                  const std::shared_ptr<IMessageQueueFactory>& queues);

}  // namespace interprocess
