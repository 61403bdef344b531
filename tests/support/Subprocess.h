#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace testsupport {

// A program a test runs (a peer, a client of the system), with its standard
// output on a pipe the test reads. It runs without core dumps, with the
// test's environment plus `environment` ("NAME=value" entries). With
// `pipeInput` its standard input is a pipe that stays open until
// closeInput(), otherwise the test's own. The descriptors in `inherited` are
// the program's descriptors 3, 4 and so on (a listening socket handed to a
// server). Killed and reaped when the object goes, if it still runs, and
// killed with everything it started when the test's process dies first
// (support/PeerWatch.h). When it ends through a signal the test did not send
// (a crash), the standard error says so.
class Subprocess {
public:
    explicit Subprocess(const std::vector<std::string>& argv,
                        const std::vector<std::string>& environment = {}, bool pipeInput = false,
                        const std::vector<int>& inherited = {});
    ~Subprocess();
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;

    pid_t pid() const { return _pid; }

    // Ends its input (with `pipeInput`): the sign for a helper program that
    // reads its input to finish.
    void closeInput();
    // Writes to its input (with `pipeInput`); false when it cannot take it.
    bool writeInput(const std::string& text);

    // Sends it a signal, unless it has been reaped.
    void kill(int signal);

    // The next line of its output, without the line end; nothing when the
    // output ends or the time runs out first.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    // The next line that begins with the prefix; the lines before it are
    // skipped. Nothing when the output ends or the time runs out first.
    std::optional<std::string> readLineStartingWith(const std::string& prefix, std::chrono::milliseconds timeout);

    // Waits until every process holding its output has closed it: the
    // program and whatever it started that inherited the descriptor. The
    // output read meanwhile is dropped.
    bool waitForOutputEnd(std::chrono::milliseconds timeout);

    // The wait status once the program has ended; nothing when the time
    // runs out first.
    std::optional<int> wait(std::chrono::milliseconds timeout);

    // Waits while it runs until the file holds the text (a server that says
    // it is ready in its log only); false when it ends or the time runs out
    // first.
    bool waitForFileText(const std::string& path, const std::string& text, std::chrono::milliseconds timeout);

    // Asks it to end (SIGTERM), and kills it when it has not ended within
    // the grace period: a server that must take its own children with it.
    void stop(std::chrono::milliseconds grace = std::chrono::seconds(10));

private:
    // False when the time runs out; *data empty at the end of the output.
    bool readSome(std::chrono::steady_clock::time_point deadline, std::string* data);
    void reaped(int status);

    std::string _program;
    // The signals sent through kill(), one bit each.
    std::uint64_t _sent = 0;
    pid_t _pid = -1;
    int _output = -1;
    int _input = -1;
    std::string _buffered;
    std::optional<int> _status;
};

}  // namespace testsupport
