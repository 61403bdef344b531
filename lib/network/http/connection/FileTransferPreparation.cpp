// A file transfer before its first byte: the upload's headers and gzip
// choice, the compressed copy, the file reader and writer, the socket; then
// the hand-over to the event loop.
#include "network/http/connection/AsyncHTTPConnection.h"

#include "macos/SystemFolders.h"
#include "network/async/AsyncService.h"
#include "network/filesystem/IFileReader.h"
#include "network/filesystem/IFileWriter.h"
#include "network/http/HTTPHeaderList.h"
#include "network/http/connection/ContentDisposition.h"
#include "network/http/connection/FileTransferData.h"

#include <boost/asio/dispatch.hpp>
#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/locale/encoding_utf.hpp>

#include <fcntl.h>
#include <unistd.h>

namespace network {

namespace {

// The path text as UTF-8, every invalid byte sequence dropped.
std::string cleanPath(const std::string& text) {
    return boost::locale::conv::utf_to_utf<char>(text, boost::locale::conv::skip);
}

bool isGzip(const AsyncHTTPRequest& request) {
    return request.GetHeaders().GetHeader("Content-Encoding") == "gzip";
}

bool isChunked(const AsyncHTTPRequest& request) {
    return request.GetHeaders().GetHeader("Transfer-Encoding") == "chunked";
}

// The compressed copy of the whole file in the system's temporary folder,
// under a name of the pattern xxxx-xxxx-xxxx-xxxx, kept in tempPath as soon
// as it is named; false when none can be made.
bool compressWhole(const boost::filesystem::path& file, boost::filesystem::path& tempPath,
                   boost::filesystem::path& copy) {
    boost::system::error_code error;
    const boost::filesystem::path folder(macos::temporaryDirectory());
    if (folder.empty() || !boost::filesystem::is_directory(folder, error)) {
        return false;
    }
    const boost::filesystem::path name = boost::filesystem::unique_path("%%%%-%%%%-%%%%-%%%%", error);
    if (error) {
        return false;
    }
    tempPath = folder / name;
    if (!compression::GzipCompressFile(file, tempPath)) {
        return false;
    }
    copy = tempPath;
    return true;
}

bool readable(const boost::filesystem::path& file) {
    boost::filesystem::ifstream in(file, std::ios::in | std::ios::binary);
    return in.is_open();
}

// Whether the file can be opened for writing; one that is missing is made
// with the writer's mode (a stream would make it 0666 less the umask), one
// that is there keeps its bytes until the body comes.
bool writable(const boost::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                          static_cast<mode_t>(filesystem::IFileWriter::kFileMode));
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

}  // namespace

void AsyncHTTPConnection::TransferFile(std::string url, std::string uploadPath, std::string downloadPath,
                                       std::shared_ptr<AsyncHTTPRequest> request, Callback&& callback,
                                       ProgressCallback uploadProgress, ProgressCallback downloadProgress) {
    auto transfer = std::make_shared<FileTransferData>(std::move(uploadProgress), std::move(downloadProgress));
    bool prepared = (uploadPath.empty() || PrepareUpload(uploadPath, *request, *transfer)) &&
                    (downloadPath.empty() || PrepareDownload(downloadPath, *transfer));
    if (prepared && !_socket) {
        if (_ownsSocket) {
            _socket = CreateSocket();
        } else {
            prepared = false;
        }
    }
    if (!prepared) {
        // The files are closed and the copy removed before the caller hears.
        transfer.reset();
        callback(HTTPStatusCode::TransferFailed, nullptr);
        return;
    }
    auto self = shared_from_this();
    boost::asio::dispatch(_service->GetImplementation(),
                          [self, url = std::move(url), uploadPath = std::move(uploadPath),
                           downloadPath = std::move(downloadPath), request = std::move(request),
                           transfer = std::move(transfer), callback = std::move(callback)]() mutable {
                              self->TransferFileDispatch(std::move(url), std::move(uploadPath),
                                                         std::move(downloadPath), std::move(request),
                                                         std::move(transfer), std::move(callback));
                          });
}

bool AsyncHTTPConnection::PrepareUpload(const std::string& uploadPath, AsyncHTTPRequest& request,
                                        FileTransferData& transfer) {
    boost::filesystem::path file(cleanPath(uploadPath));
    if (!request.HasHeader("Content-Disposition")) {
        request.AddHeader("Content-Disposition", AttachmentDisposition(file.filename().string()));
    }
    if (isGzip(request) && !request.HasHeader("Transfer-Encoding")) {
        request.AddHeader("Transfer-Encoding", "chunked");
    }
    // An empty file is never uploaded, compressed or not.
    boost::system::error_code error;
    if (boost::filesystem::file_size(file, error) == 0 || error || !readable(file)) {
        return false;
    }
    if (isGzip(request) && !isChunked(request)) {
        // Another transfer coding with gzip: the whole file is compressed
        // first and sent with its length, which no Transfer-Encoding header
        // may accompany.
        if (!compressWhole(file, transfer.gzipTempPath, file)) {
            return false;
        }
        request.RemoveHeaders([](const std::string& name) { return HTTPEqualsIgnoringCase(name, "Transfer-Encoding"); });
    }
    transfer.uploadSize = boost::filesystem::file_size(file, error);
    if (error || transfer.uploadSize == 0) {
        return false;
    }
    std::shared_ptr<filesystem::IFileReader> reader =
        _fileOpeners.reader ? _fileOpeners.reader(_service) : filesystem::IFileReader::Create(_service);
    if (!reader || !reader->Open(file)) {
        return false;
    }
    // A regular file (its size was read): its next part is read while this
    // one is sent.
    reader->SetReadAhead(true);
    transfer.reader = std::move(reader);
    return true;
}

bool AsyncHTTPConnection::PrepareDownload(const std::string& downloadPath, FileTransferData& transfer) {
    const boost::filesystem::path file(cleanPath(downloadPath));
    if (!writable(file)) {
        return false;
    }
    std::shared_ptr<filesystem::IFileWriter> writer =
        _fileOpeners.writer ? _fileOpeners.writer(_service) : filesystem::IFileWriter::Create(_service);
    if (!writer || !writer->Open(file)) {
        return false;
    }
    transfer.writer = std::move(writer);
    return true;
}

}  // namespace network
