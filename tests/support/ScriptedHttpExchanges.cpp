/*
 * Each exchange handed to the code under test writes its settings into a script object that the
 * factory also keeps in `made`. The test can thus inspect a request and answer it, even after the
 * exchange itself is gone.
 */
#include "support/ScriptedHttpExchanges.h"

namespace testsupport {

namespace {

class Exchange final : public common::IHttpExchange {
public:
    explicit Exchange(std::shared_ptr<ScriptedExchange> script) : _script(std::move(script)) {}
    ~Exchange() override {
        // From here on, answer() and fail() call no handler. Clearing the handlers also lets go of
        // whatever they captured, although the script lives on in `made`.
        _script->released = true;
        _script->onError = nullptr;
        _script->onFinished = nullptr;
    }

    void setUrl(const std::string& url) override { _script->url = url; }
    void setContentType(const std::string& contentType) override { _script->contentType = contentType; }
    void setBody(const std::string& body) override { _script->body = body; }
    void setErrorHandler(ErrorHandler handler) override { _script->onError = std::move(handler); }
    void setFinishedHandler(FinishedHandler handler) override { _script->onFinished = std::move(handler); }
    void execute() override { _script->executed = true; }
    std::string getStringResponse() const override { return _script->response; }

private:
    std::shared_ptr<ScriptedExchange> _script;
};

}  // namespace

std::unique_ptr<common::IHttpExchange> ScriptedHttpExchanges::createExchange() {
    made.push_back(std::make_shared<ScriptedExchange>());
    return std::make_unique<Exchange>(made.back());
}

}  // namespace testsupport
