#pragma once

#include "common/core/NonInitializingBuffer.h"

#include <boost/filesystem/path.hpp>

#include <functional>
#include <memory>

namespace network {
class AsyncService;
}  // namespace network

namespace filesystem {

// Writes one file asynchronously, each Write landing directly behind the one
// before. Each Write reports once; the callback runs on a worker thread, not
// on the network event loop (only the Failure of a writer without an open
// file runs at once, inside Write).
class IFileWriter {
public:
    enum StatusCode {
        // Every byte of the buffer was written.
        Success = 0,
        // Not open, or the file could not be opened or written (or the write
        // was stopped by Close).
        Failure = 1,
    };
    using Buffer = core::NonInitializingBuffer<unsigned char>;
    using Callback = std::function<void(StatusCode)>;

    // The permission bits of a file the writer makes.
    static constexpr unsigned kFileMode = 0644;

    // Empty on a system whose Core Foundation version number, rounded down,
    // is below 1151.16.
    static std::shared_ptr<IFileWriter> Create(std::shared_ptr<network::AsyncService> service);

    virtual ~IFileWriter();
    // True once the channel exists; the file itself is opened (created with
    // mode 0644, an existing one emptied) by the first Write, which reports
    // a failure to open.
    virtual bool Open(const boost::filesystem::path& path) = 0;
    // Stops pending writes, which report Failure; always true.
    virtual bool Close() = 0;
    // The bytes are taken over, never copied. The callback must not be
    // empty.
    virtual void Write(Buffer&& bytes, Callback&& callback) = 0;
};

}  // namespace filesystem
