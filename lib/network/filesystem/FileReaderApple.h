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
// run. Open, Read and Close are called by the owner, one at a time.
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

private:
    std::shared_ptr<network::AsyncService> _service;
    std::unique_ptr<macos::IFileChannel> _channel;
    std::unique_ptr<common::ILogger> _logger;
};

}  // namespace filesystem
