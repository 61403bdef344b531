#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A program a test talks to through its standard input and output: lines out
// of it, end of input into it. Killed if still running when the object goes.
class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return _pid > 0; }
    int pid() const { return _pid; }

    // The next line of its output without the newline; nothing at the end of
    // the output or after the time limit.
    std::optional<std::string> readLine(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Closes its input, the usual sign for our helper programs to finish.
    void closeInput();
    // Waits for its end; the exit status, 128 + signal, or -1.
    int wait();

private:
    int _pid = -1;
    int _input = -1;
    int _output = -1;
    std::string _pending;
};

}  // namespace testsupport
