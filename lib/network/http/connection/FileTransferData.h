#pragma once

#include "network/http/Gzip.h"
#include "network/http/connection/AsyncHTTPConnection.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace network {

// The state of one file transfer, made by TransferFile and shared by every
// step and every pending completion; it goes with the last of them, closing
// the files and removing the compressed copy of the upload. A download file
// stays, whatever the outcome.
struct AsyncHTTPConnection::FileTransferData {
    FileTransferData(ProgressCallback uploadProgress, ProgressCallback downloadProgress);
    ~FileTransferData();
    FileTransferData(const FileTransferData&) = delete;
    FileTransferData& operator=(const FileTransferData&) = delete;

    // The opened file sent as the request body; none without an upload.
    std::shared_ptr<filesystem::IFileReader> reader;
    // The opened file that receives the response body; none without a
    // download.
    std::shared_ptr<filesystem::IFileWriter> writer;
    // Engaged for a chunked gzip upload: each part goes through it.
    std::optional<compression::GzipCompressStream> gzipStream;
    // The compressed copy of the whole upload file; empty without one.
    boost::filesystem::path gzipTempPath;
    ProgressCallback uploadProgress;
    ProgressCallback downloadProgress;
    // File bytes read and handed to the socket so far.
    std::uint64_t uploadedSize = 0;
    // The size of the file sent (the copy when there is one).
    std::uint64_t uploadSize = 0;
    // Body bytes received so far.
    std::uint64_t downloadedSize = 0;
    // The answer's Content-Length.
    std::uint64_t downloadSize = 0;
    // A multipart answer's delimiter: "--" and the boundary.
    std::string boundary;
    // Body bytes taken out of the receive buffer for the file or the
    // in-memory body: never more than downloadSize.
    std::uint64_t bodyTaken = 0;
    // A multipart file part's payload gathered for the next write.
    compression::ByteBuffer payload;
    // The download file has had its first write, which empties it (or
    // makes it): it then holds exactly the body, an empty one too.
    bool downloadStarted = false;
};

}  // namespace network
