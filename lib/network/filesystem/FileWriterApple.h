#pragma once

#include "common/logging/ILogger.h"
#include "macos/FileChannel.h"
#include "network/filesystem/IFileWriter.h"

#include <memory>

namespace filesystem {

// The writer over a dispatch I/O stream channel. Always held by a
// std::shared_ptr: a pending write holds the writer until it has reported.
// Open, Write and Close are called by the owner, one at a time.
class FileWriterApple final : public IFileWriter, public std::enable_shared_from_this<FileWriterApple> {
public:
    // Channels come from the factory (the platform's unless a test gives
    // its own).
    explicit FileWriterApple(std::shared_ptr<network::AsyncService> service,
                             macos::FileChannelFactory channels = macos::createFileChannel);
    ~FileWriterApple() override;
    FileWriterApple(const FileWriterApple&) = delete;
    FileWriterApple& operator=(const FileWriterApple&) = delete;

    // On an open writer the channel open so far is closed (its pending
    // writes fail) and a new one takes its place.
    bool Open(const boost::filesystem::path& path) override;
    bool Close() override;
    void Write(Buffer&& bytes, Callback&& callback) override;

private:
    std::shared_ptr<network::AsyncService> _service;
    macos::FileChannelFactory _channels;
    std::unique_ptr<macos::IFileChannel> _channel;
    std::unique_ptr<common::ILogger> _logger;
};

}  // namespace filesystem
