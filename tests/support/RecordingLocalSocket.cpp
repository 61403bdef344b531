/*
 * Makes sockets that do no input or output: each notes what it is asked in a RecordedSocket shared
 * with the plug-in, through which a test reads the calls and delivers texts.
 */
#include "support/RecordingLocalSocket.h"

namespace testsupport {

namespace {

class RecordingSocket final : public ILocalSocket {
public:
    explicit RecordingSocket(std::shared_ptr<RecordedSocket> record) : _record(std::move(record)) {}
    ~RecordingSocket() override { _record->deleted = true; }

    void connectSocket(const std::string& name) override { _record->connectedTo = name; }
    void disconnectSocket() override { ++_record->disconnects; }
    void writeData(const std::string& text) override { _record->written.push_back(text); }
    // The handler lives in the record, so deliver() does nothing after this, even for a test that
    // still holds the record.
    void resetEventHandlers() override { _record->handler = nullptr; }
    void setMessageHandler(MessageHandler handler) override { _record->handler = std::move(handler); }
    void flush() override { ++_record->flushes; }
    // Succeeds at once whatever the time-out, and adds to the same count as flush().
    bool flushAndWait(std::chrono::milliseconds) override {
        ++_record->flushes;
        return true;
    }

private:
    std::shared_ptr<RecordedSocket> _record;
};

}  // namespace

AdapterObjectPtr<ILocalSocket> RecordingSocketPlugin::createLocalSocket() const {
    auto record = std::make_shared<RecordedSocket>();
    {
        // The lock guards the list alone; the sockets write the fields of their records without
        // it.
        std::lock_guard<std::mutex> lock(_mutex);
        _sockets.push_back(record);
    }
    // The adapter's deleter resets the handlers before the object goes.
    return AdapterObjectPtr<ILocalSocket>(new RecordingSocket(record), [](ILocalSocket* socket) {
        socket->resetEventHandlers();
        delete socket;
    });
}

AdapterObjectPtr<ILocalSocketServer> RecordingSocketPlugin::createLocalSocketServer(const std::string&) const {
    return AdapterObjectPtr<ILocalSocketServer>(nullptr, [](ILocalSocketServer* server) { delete server; });
}

}  // namespace testsupport
