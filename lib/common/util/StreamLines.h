#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

namespace common::util {

// How a reading of a stream's lines ended.
enum class StreamLinesEnd {
    // The handler asked for no more.
    Stopped,
    // The stream ended (or failed).
    Ended,
    // The time ran out while a line was awaited.
    TimedOut,
};

// Reads the lines of a stream (a pipe or socket from a child process) as they
// come, each without its "\n" and at most maxLength characters (a longer line
// arrives in pieces), until the handler returns false, the stream ends or the
// deadline passes: a writer that neither finishes nor closes cannot hold the
// caller longer. A last line without "\n" is handed over at the end. Reads
// the stream's descriptor directly; mix with no buffered reading.
StreamLinesEnd readStreamLines(std::FILE* stream, std::chrono::steady_clock::time_point deadline,
                               std::size_t maxLength, const std::function<bool(const std::string& line)>& handler);

}  // namespace common::util
