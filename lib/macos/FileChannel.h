#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace macos {

// A dispatch I/O stream channel on a file. The channel's own serial worker
// serves its operations (reads and writes) one after another, each going on
// from where the previous one stopped, and runs every handler. The file is
// opened with the channel's flags when the first operation runs; when that
// fails, that operation and every later one end with the error number of the
// open.
class IFileChannel {
public:
    // One delivery of a read: whether the read is complete, the bytes that
    // came with this delivery (valid during the call only), and an error
    // number, 0 for none. The end of the file is a completing delivery
    // without bytes and without error; a read that got all it asked for
    // completes with its last bytes.
    using ReadHandler = std::function<void(bool done, const unsigned char* data, std::size_t size, int error)>;
    // The one report of a write: 0 once every byte is written, else the
    // error number that ended it.
    using WriteHandler = std::function<void(int error)>;

    // Closes the channel without stopping it.
    virtual ~IFileChannel() = default;

    // Reads up to length bytes, delivered in parts as they are read.
    virtual void read(std::size_t length, ReadHandler handler) = 0;
    // Writes the size bytes at data, which owner keeps valid; the channel
    // lets owner go on its worker once the write has reported, so the bytes
    // are never copied.
    virtual void write(const unsigned char* data, std::size_t size, std::shared_ptr<const void> owner,
                       WriteHandler handler) = 0;
    // No operation may be issued afterwards: one that is ends at once, on
    // the calling thread, with ECANCELED. With stop, the operation under way
    // and those waiting end on the worker at the next delivery with
    // ECANCELED; without, they run to their end. The file is closed after
    // the last operation.
    virtual void close(bool stop) = 0;
};

// The channel on path, opened with the open(2) flags and mode on first use;
// nothing for a path that is not absolute, as the platform refuses one.
std::unique_ptr<IFileChannel> createFileChannel(const std::string& path, int flags, unsigned mode);

// How a caller makes its channels: createFileChannel, or a test's double.
using FileChannelFactory =
    std::function<std::unique_ptr<IFileChannel>(const std::string& path, int flags, unsigned mode)>;

}  // namespace macos
