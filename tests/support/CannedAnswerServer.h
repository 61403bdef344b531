#pragma once

#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

// A TCP server on a free loopback port that answers every connection with
// the same bytes, whatever the client sends, then stops writing and reads
// until the client closes (so the client never sees its request refused).
// For clients that must survive any answer a server can give.
class CannedAnswerServer {
public:
    explicit CannedAnswerServer(std::string answer = std::string());
    ~CannedAnswerServer();
    CannedAnswerServer(const CannedAnswerServer&) = delete;
    CannedAnswerServer& operator=(const CannedAnswerServer&) = delete;

    int port() const { return _port; }
    // What the next connections are answered.
    void setAnswer(std::string answer);

private:
    void serve();

    // Waits for the descriptor or the wake pipe; false when woken to stop.
    bool readable(int fd, int milliseconds) const;

    int _listening = -1;
    int _wake[2] = {-1, -1};
    int _port = 0;
    std::mutex _mutex;
    std::string _answer;
    std::thread _thread;
};

}  // namespace testsupport
