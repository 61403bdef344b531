/*
 * Cleanup hangs on the destructor alone, so no exit path of a transfer needs cleanup code of its
 * own.
 */
#include "network/http/connection/FileTransferData.h"

#include "network/filesystem/IFileReader.h"
#include "network/filesystem/IFileWriter.h"

#include <boost/filesystem/operations.hpp>

namespace network {

AsyncHTTPConnection::FileTransferData::FileTransferData(ProgressCallback upload, ProgressCallback download)
    : uploadProgress(std::move(upload)), downloadProgress(std::move(download)) {}

AsyncHTTPConnection::FileTransferData::~FileTransferData() {
    // Both files close before the removal: the reader may hold the compressed copy, and some
    // platforms refuse to delete an open file.
    if (reader) {
        reader->Close();
    }
    if (writer) {
        writer->Close();
    }
    if (!gzipTempPath.empty()) {
        // With an error code passed in, a failed removal does not throw out of the destructor.
        boost::system::error_code ignored;
        boost::filesystem::remove(gzipTempPath, ignored);
    }
}

}  // namespace network
