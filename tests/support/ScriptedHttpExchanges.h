#pragma once

// HTTP exchanges that never reach a network: each records what it was asked
// to send, and the test ends it with an answer or an error, as the platform
// adapter's tasks would on the main thread.
#include "common/logupload/IHttpExchange.h"

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

struct ScriptedExchange {
    std::string url;
    std::string contentType;
    std::string body;
    bool executed = false;
    bool released = false;
    std::string response;
    common::IHttpExchange::ErrorHandler onError;
    common::IHttpExchange::FinishedHandler onFinished;

    // The server answered (finished with true).
    void answer(const std::string& text) {
        response = text;
        finish(true);
    }
    // The exchange failed: the error, then finished with false.
    void fail(const common::IHttpExchange::Error& error) {
        if (!released && onError) {
            auto handler = onError;
            handler(error);
        }
        finish(false);
    }

private:
    void finish(bool success) {
        if (!released && onFinished) {
            // A copy: the handler may release the exchange while it runs.
            auto handler = onFinished;
            handler(success);
        }
    }
};

class ScriptedHttpExchanges final : public common::IHttpExchangeFactory {
public:
    std::unique_ptr<common::IHttpExchange> createExchange() override;

    // Every exchange made, in order.
    std::vector<std::shared_ptr<ScriptedExchange>> made;
};

}  // namespace testsupport
