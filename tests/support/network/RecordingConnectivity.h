#pragma once

#include "network/connectivity/NetworkConnectivity.h"

#include <atomic>

namespace testsupport {

// Connectivity without a platform that counts the data-transfer notices it
// receives; reachability is switched with DisableNetworkConnectivity.
class RecordingConnectivity final : public network::NetworkConnectivity {
public:
    std::atomic<int> dataTransfers{0};

protected:
    void NotifyDataTransferImpl() override { ++dataTransfers; }
};

}  // namespace testsupport
