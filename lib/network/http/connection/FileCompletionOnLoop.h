#pragma once

#include "network/filesystem/IFileReader.h"
#include "network/filesystem/IFileWriter.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <functional>
#include <utility>

namespace network {

// A file operation's completion that hands its outcome over to the event
// loop: the step that follows runs there, never on the file's worker
// thread, so it cannot overlap other work on the connection. The pending
// operation holds the loop (its completion handler's unit of work) until
// the hand-over has been posted.
inline filesystem::IFileWriter::Callback OnEventLoop(boost::asio::io_context& loop,
                                                     std::function<void(filesystem::IFileWriter::StatusCode)> step) {
    return [&loop, step = std::move(step)](filesystem::IFileWriter::StatusCode status) mutable {
        boost::asio::post(loop, [step = std::move(step), status]() { step(status); });
    };
}

inline filesystem::IFileReader::Callback OnEventLoop(
    boost::asio::io_context& loop,
    std::function<void(filesystem::IFileReader::StatusCode, filesystem::IFileReader::Buffer&&)> step) {
    return [&loop, step = std::move(step)](filesystem::IFileReader::StatusCode status,
                                           filesystem::IFileReader::Buffer&& bytes) mutable {
        boost::asio::post(loop, [step = std::move(step), status, bytes = std::move(bytes)]() mutable {
            step(status, std::move(bytes));
        });
    };
}

}  // namespace network
