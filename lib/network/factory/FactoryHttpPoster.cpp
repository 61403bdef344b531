/*
 * Posts a body over a connection from a factory it holds only weakly, so the poster does not keep
 * the factory alive. The outcome reaches the completion as a status alone; the response itself is
 * dropped.
 */
#include "network/factory/FactoryHttpPoster.h"

#include "network/factory/INetworkFactory.h"
#include "network/http/IHTTPConnection.h"

#include <algorithm>

namespace network {

FactoryHttpPoster::FactoryHttpPoster(std::weak_ptr<INetworkFactory> factory) : _factory(std::move(factory)) {}

bool FactoryHttpPoster::post(const std::string& url, const std::string& contentType, const std::string& body,
                             Completion completion) {
    // The locked pointer keeps the factory alive for the rest of the call. When it is already
    // gone, nothing is submitted and the completion is never called.
    const auto factory = _factory.lock();
    if (!factory) {
        return false;
    }
    const std::shared_ptr<IHTTPConnection> connection = factory->CreateHTTPConnection();
    std::unique_ptr<IHTTPRequest> request = connection->CreateRequest();
    request->SetMethod("POST");
    request->SetContentType(contentType);
    IHTTPRequest::Body bytes(body.size());
    std::copy(body.begin(), body.end(), bytes.begin());
    request->SetBody(std::move(bytes));
    connection->SubmitRequest(url, std::move(request),
                              [completion = std::move(completion)](HTTPStatusCode status,
                                                                   std::unique_ptr<IHTTPResponse>) {
                                  // Calling an empty std::function would throw, so a caller may
                                  // pass no completion.
                                  if (completion) {
                                      completion(status);
                                  }
                              });
    // True means the request was handed over, not that it succeeded.
    return true;
}

}  // namespace network
