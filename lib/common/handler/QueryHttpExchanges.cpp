/*
 * Puts the platform adapter's HTTP queries behind the log upload's exchange interface. The factory
 * asks the plugin for a new query for each exchange, and the exchange owns it from then on. Calls
 * go straight through to the query; only errors are translated on their way back.
 */
#include "common/handler/QueryHttpExchanges.h"

#include "qtplatform/IQtNetworkPlugin.h"

#include <utility>

namespace common::handler {

namespace {

class QueryHttpExchange final : public IHttpExchange {
public:
    explicit QueryHttpExchange(AdapterObjectPtr<IHttpQuery> query) : _query(std::move(query)) {
        _query->setOperation(IHttpQuery::Get);
    }

    void setUrl(const std::string& url) override { _query->setUrl(url); }
    void setContentType(const std::string& contentType) override { _query->setContentType(contentType); }
    void setBody(const std::string& body) override { _query->setBody(body); }
    // The handlers go to the query as they are, holding nothing of this
    // object: the owner may release it from inside them.
    void setErrorHandler(ErrorHandler handler) override {
        // ContentAccessDenied becomes an error whose first field is true; another error has false
        // there, and both carry the adapter's text for it. The lambda owns the moved handler.
        _query->setErrorHandler([handler = std::move(handler)](IHttpQuery::Error error) {
            handler(Error{error == IHttpQuery::ContentAccessDenied, toString(error)});
        });
    }
    void setFinishedHandler(FinishedHandler handler) override { _query->setFinishedHandler(std::move(handler)); }
    void execute() override { _query->execute(); }
    std::string getStringResponse() const override { return _query->getStringResponse(); }

private:
    AdapterObjectPtr<IHttpQuery> _query;
};

}  // namespace

QueryHttpExchanges::QueryHttpExchanges(const IQtNetworkPlugin& platform) : _platform(platform) {}

std::unique_ptr<IHttpExchange> QueryHttpExchanges::createExchange() {
    return std::make_unique<QueryHttpExchange>(_platform.createQuery());
}

}  // namespace common::handler
