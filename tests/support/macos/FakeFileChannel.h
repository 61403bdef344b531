#pragma once

#include "macos/FileChannel.h"

#include <cerrno>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// What the channels of a FakeFileChannels factory saw, shared with the test.
struct FakeFileChannelRecord {
    std::mutex mutex;
    // Each channel's path, flags and mode, in the order made.
    std::vector<std::string> paths;
    std::vector<int> flags;
    std::vector<unsigned> modes;
    // The bytes of every write that succeeded, in the order issued.
    std::vector<std::string> writes;
    // Writes issued so far, failed ones included.
    std::size_t issued = 0;
    // The write with this number (from 1) fails with failError; 0: none.
    std::size_t failWrite = 0;
    int failError = ENOSPC;
};

// A write-only channel double: every write reports at once, on the calling
// thread, success or the scripted failure; reads end with EBADF.
class FakeFileChannel final : public macos::IFileChannel {
public:
    explicit FakeFileChannel(std::shared_ptr<FakeFileChannelRecord> record) : _record(std::move(record)) {}

    void read(std::size_t, ReadHandler handler) override { handler(true, nullptr, 0, EBADF); }
    void write(const unsigned char* data, std::size_t size, std::shared_ptr<const void>,
               WriteHandler handler) override {
        int error = _closed ? ECANCELED : 0;
        {
            std::lock_guard<std::mutex> lock(_record->mutex);
            if (error == 0 && ++_record->issued == _record->failWrite) {
                error = _record->failError;
            }
            if (error == 0) {
                _record->writes.emplace_back(reinterpret_cast<const char*>(data), size);
            }
        }
        handler(error);
    }
    void close(bool) override { _closed = true; }

private:
    std::shared_ptr<FakeFileChannelRecord> _record;
    bool _closed = false;
};

// A factory of doubles sharing one record; with refuse set it makes none,
// as the platform does for a channel it cannot create.
inline macos::FileChannelFactory fakeFileChannels(std::shared_ptr<FakeFileChannelRecord> record,
                                                  bool refuse = false) {
    return [record, refuse](const std::string& path, int flags, unsigned mode) -> std::unique_ptr<macos::IFileChannel> {
        {
            std::lock_guard<std::mutex> lock(record->mutex);
            record->paths.push_back(path);
            record->flags.push_back(flags);
            record->modes.push_back(mode);
        }
        if (refuse) {
            return nullptr;
        }
        return std::make_unique<FakeFileChannel>(record);
    };
}

}  // namespace testsupport
