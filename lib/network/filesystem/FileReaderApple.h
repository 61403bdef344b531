#pragma once

#include "common/logging/ILogger.h"
#include "network/filesystem/IFileReader.h"

#include <memory>

namespace macos {
class IFileChannel;
}  // namespace macos

namespace filesystem {

// The reader over a dispatch I/O stream channel. Always held by a
// std::shared_ptr: a pending read holds the reader until its callback has
// run. Open, Read, SetReadAhead and Close are called by the owner, one at a
// time.
class FileReaderApple final : public IFileReader, public std::enable_shared_from_this<FileReaderApple> {
public:
    explicit FileReaderApple(std::shared_ptr<network::AsyncService> service);
    ~FileReaderApple() override;
    FileReaderApple(const FileReaderApple&) = delete;
    FileReaderApple& operator=(const FileReaderApple&) = delete;

    // On an open reader the channel open so far is closed (its pending reads
    // end with Error) and a new one takes its place.
    bool Open(const boost::filesystem::path& path) override;
    bool Close() override;
    void Read(unsigned long size, Callback&& callback) override;
    void SetReadAhead(bool readAhead) override { _readAhead = readAhead; }

private:
    // One read on the channel, and what its Read gets; shared with the
    // channel's worker, which fills it.
    struct Part;
    // Issues a read of size bytes on the channel, for the handler or, when
    // it is empty, for the next Read to take.
    std::shared_ptr<Part> StartPart(unsigned long size, std::function<void(StatusCode, Buffer&&)> handler);

    std::shared_ptr<network::AsyncService> _service;
    std::unique_ptr<macos::IFileChannel> _channel;
    std::unique_ptr<common::ILogger> _logger;
    bool _readAhead = false;
    // The part read ahead, pending or done, that the next Read takes.
    std::shared_ptr<Part> _ahead;
};

}  // namespace filesystem
