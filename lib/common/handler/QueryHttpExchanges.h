#pragma once

#include "common/logupload/IHttpExchange.h"

#include <memory>

class IQtNetworkPlugin;

namespace common::handler {

// The log upload's HTTP exchanges as HTTP queries of the Qt platform adapter:
// GET requests that carry their body. The adapter's content-access-denied
// error is the server's refusal. An exchange may be released from inside its
// own handlers. The platform outlives the factory and its exchanges.
class QueryHttpExchanges final : public IHttpExchangeFactory {
public:
    explicit QueryHttpExchanges(const IQtNetworkPlugin& platform);

    std::unique_ptr<IHttpExchange> createExchange() override;

private:
    const IQtNetworkPlugin& _platform;
};

}  // namespace common::handler
