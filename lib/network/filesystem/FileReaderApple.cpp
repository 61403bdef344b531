#include "network/filesystem/FileReaderApple.h"

#include "macos/FileChannel.h"
#include "network/async/CompletionHandler.h"
#include "network/filesystem/DispatchIO.h"

#include <boost/filesystem/operations.hpp>

#include <fcntl.h>

#include <algorithm>
#include <mutex>

namespace filesystem {

IFileReader::~IFileReader() = default;

std::shared_ptr<IFileReader> IFileReader::Create(std::shared_ptr<network::AsyncService> service) {
    if (!DispatchIOAvailable()) {
        return nullptr;
    }
    return std::make_shared<FileReaderApple>(std::move(service));
}

struct FileReaderApple::Part {
    using Handler = std::function<void(StatusCode, Buffer&&)>;

    std::mutex mutex;
    // The Read this part is for, once one has taken it; until then the
    // outcome waits here.
    Handler handler;
    bool done = false;
    StatusCode status = Ok;
    int error = 0;
    Buffer bytes;
};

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
    // A part read ahead that nobody took goes without a word.
    _ahead.reset();
    if (_channel) {
        _channel->close(true);
        _channel.reset();
    }
    return true;
}

std::shared_ptr<FileReaderApple::Part> FileReaderApple::StartPart(unsigned long size, Part::Handler handler) {
    auto part = std::make_shared<Part>();
    part->handler = std::move(handler);
    // The pending read holds the reader, for the log line of its error.
    _channel->read(size, [self = shared_from_this(), part, size](bool done, const unsigned char* data,
                                                                 std::size_t length, int error) {
        // Only the channel's worker touches the bytes until the part is done.
        if (length != 0) {
            part->bytes.reserve(std::max<std::size_t>(size, part->bytes.size() + length));
            part->bytes.insert_from_range(part->bytes.end(), data, data + length);
        }
        if (!done) {
            return;
        }
        Part::Handler taker;
        {
            std::lock_guard<std::mutex> lock(part->mutex);
            part->done = true;
            part->error = error;
            part->status = error != 0 ? Error : (length != 0 ? Ok : EndOfFile);
            taker = std::move(part->handler);
        }
        if (taker) {
            if (error != 0) {
                self->_logger->error("Read error; code: %d", error);
            }
            taker(part->status, std::move(part->bytes));
        }
    });
    return part;
}

void FileReaderApple::Read(unsigned long size, Callback&& callback) {
    if (!_channel) {
        callback(Error, Buffer());
        return;
    }
    Part::Handler handler = network::CreateReadyHandler(_service, std::move(callback));
    const bool readAhead = _readAhead && size != 0;
    if (const std::shared_ptr<Part> ahead = std::move(_ahead)) {
        std::unique_lock<std::mutex> lock(ahead->mutex);
        if (!ahead->done) {
            // Still on the channel: it reports to this Read.
            ahead->handler = std::move(handler);
            lock.unlock();
            if (readAhead) {
                _ahead = StartPart(size, nullptr);
            }
            return;
        }
        // Bytes that came before an end are this Read's part, and the next
        // Read meets the end again. An end without bytes is read again now:
        // the file may have grown since.
        if (ahead->status != EndOfFile || !ahead->bytes.empty()) {
            lock.unlock();
            const StatusCode status = ahead->status == Error ? Error : Ok;
            if (status == Error) {
                _logger->error("Read error; code: %d", ahead->error);
            } else if (readAhead) {
                _ahead = StartPart(size, nullptr);
            }
            handler(status, std::move(ahead->bytes));
            return;
        }
    }
    StartPart(size, std::move(handler));
    if (readAhead) {
        _ahead = StartPart(size, nullptr);
    }
}

}  // namespace filesystem
