#pragma once

#include "common/core/NonInitializingBuffer.h"

#include <boost/filesystem/path.hpp>

#include <functional>
#include <memory>

namespace network {
class AsyncService;
}  // namespace network

namespace filesystem {

// Reads one file asynchronously, part after part, each Read going on where
// the previous one stopped. The callback runs on a worker thread, not on the
// network event loop, once per Read (inside Read for bytes read ahead).
class IFileReader {
public:
    enum StatusCode {
        // The part's bytes; more may follow.
        Ok = 0,
        // The end of the file was reached; the buffer holds what came before
        // it, possibly nothing.
        EndOfFile = 1,
        // Not open, or the file could not be opened or read (or the read was
        // stopped by Close); the buffer holds what came before the error.
        Error = 2,
    };
    using Buffer = core::NonInitializingBuffer<unsigned char>;
    using Callback = std::function<void(StatusCode, Buffer&&)>;

    // Empty on a system whose Core Foundation version number, rounded down,
    // is below 1151.16.
    static std::shared_ptr<IFileReader> Create(std::shared_ptr<network::AsyncService> service);

    virtual ~IFileReader();
    // True once the channel exists; the file itself is opened by the first
    // Read, which reports a failure to open.
    virtual bool Open(const boost::filesystem::path& path) = 0;
    // Ends pending reads with Error; always true.
    virtual bool Close() = 0;
    // The callback must not be empty.
    virtual void Read(unsigned long size, Callback&& callback) = 0;
    // From now on each Read also asks for the next part, of the same size,
    // so that it is read while the caller sends this one: a Read that finds
    // its part read already calls back at once, inside Read. Its part is
    // then of the size the Read before it asked for. An end of the file met
    // ahead is read again when its Read comes, so a file that grew since is
    // read on. Off unless set; for regular files (a read ahead takes bytes
    // from a pipe that nobody may ask for).
    virtual void SetReadAhead(bool readAhead) { static_cast<void>(readAhead); }
};

}  // namespace filesystem
