#include "network/filesystem/FileReaderApple.h"

#include "macos/FileChannel.h"
#include "network/async/CompletionHandler.h"
#include "network/filesystem/DispatchIO.h"

#include <boost/filesystem/operations.hpp>

#include <fcntl.h>

namespace filesystem {

IFileReader::~IFileReader() = default;

std::shared_ptr<IFileReader> IFileReader::Create(std::shared_ptr<network::AsyncService> service) {
    if (!DispatchIOAvailable()) {
        return nullptr;
    }
    return std::make_shared<FileReaderApple>(std::move(service));
}

FileReaderApple::FileReaderApple(std::shared_ptr<network::AsyncService> service)
    : _service(std::move(service)), _logger(common::ILogger::create("FileReaderApple")) {}

FileReaderApple::~FileReaderApple() {
    Close();
}

bool FileReaderApple::Open(const boost::filesystem::path& path) {
    Close();
    _channel = macos::createFileChannel(boost::filesystem::absolute(path).string(), O_RDONLY, 0);
    return _channel != nullptr;
}

bool FileReaderApple::Close() {
    if (_channel) {
        _channel->close(true);
        _channel.reset();
    }
    return true;
}

void FileReaderApple::Read(unsigned long size, Callback&& callback) {
    if (!_channel) {
        callback(Error, Buffer());
        return;
    }
    auto handler = network::CreateReadyHandler(_service, std::move(callback));
    auto gathered = std::make_shared<Buffer>();
    _channel->read(size, [self = shared_from_this(), handler = std::move(handler), gathered](
                             bool done, const unsigned char* data, std::size_t length, int error) {
        if (length != 0) {
            gathered->reserve(gathered->size() + length);
            gathered->insert_from_range(gathered->end(), data, data + length);
        }
        if (!done) {
            return;
        }
        StatusCode status = length != 0 ? Ok : EndOfFile;
        if (error != 0) {
            self->_logger->error("Read error; code: %d", error);
            status = Error;
        }
        handler(status, std::move(*gathered));
    });
}

}  // namespace filesystem
