#include "network/filesystem/FileWriterApple.h"

#include "network/async/CompletionHandler.h"
#include "network/filesystem/DispatchIO.h"

#include <boost/filesystem/operations.hpp>

#include <fcntl.h>

namespace filesystem {

IFileWriter::~IFileWriter() = default;

std::shared_ptr<IFileWriter> IFileWriter::Create(std::shared_ptr<network::AsyncService> service) {
    if (!DispatchIOAvailable()) {
        return nullptr;
    }
    return std::make_shared<FileWriterApple>(std::move(service));
}

FileWriterApple::FileWriterApple(std::shared_ptr<network::AsyncService> service, macos::FileChannelFactory channels)
    : _service(std::move(service)),
      _channels(std::move(channels)),
      _logger(common::ILogger::create("FileWriterApple")) {}

FileWriterApple::~FileWriterApple() {
    Close();
}

bool FileWriterApple::Open(const boost::filesystem::path& path) {
    Close();
    // Emptied at the first write: a download over a longer file must not
    // keep the old file's tail behind the new body.
    _channel = _channels(boost::filesystem::absolute(path).string(), O_WRONLY | O_CREAT | O_TRUNC, kFileMode);
    return _channel != nullptr;
}

bool FileWriterApple::Close() {
    if (_channel) {
        _channel->close(true);
        _channel.reset();
    }
    return true;
}

void FileWriterApple::Write(Buffer&& bytes, Callback&& callback) {
    if (!_channel) {
        callback(Failure);
        return;
    }
    auto handler = network::CreateReadyHandler(_service, std::move(callback));
    auto held = std::make_shared<Buffer>(std::move(bytes));
    const unsigned char* data = held->data();
    const std::size_t size = held->size();
    _channel->write(data, size, std::move(held),
                    [self = shared_from_this(), handler = std::move(handler)](int error) mutable {
                        if (error != 0) {
                            self->_logger->error("Write error; code: %d", error);
                        }
                        // Let go first: an owner that drops the writer once
                        // told must not leave its last reference (and the
                        // file) to the worker.
                        self.reset();
                        handler(error != 0 ? Failure : Success);
                    });
}

}  // namespace filesystem
