#pragma once

#include "common/logupload/IHttpPoster.h"

#include <memory>

namespace network {

class INetworkFactory;

// Posts through a connection handle of the network factory's pool, taken
// for the one request and let go right after submitting it (the pool still
// calls back). Holds the factory weakly, so it never keeps the network
// layer alive: once the factory is gone nothing is posted.
class FactoryHttpPoster final : public common::IHttpPoster {
public:
    explicit FactoryHttpPoster(std::weak_ptr<INetworkFactory> factory);

    bool post(const std::string& url, const std::string& contentType, const std::string& body,
              Completion completion) override;

private:
    std::weak_ptr<INetworkFactory> _factory;
};

}  // namespace network
