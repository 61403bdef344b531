/*
 * Stamps a default-constructed transfer record with its creation time; copies keep the original's.
 */
#include "common/filetransfer/FileTransferInfo.h"

#include "common/util/Time.h"

namespace common {

FileTransferInfo::FileTransferInfo() : time(util::getCurrentTimeInMSecs()) {}

}  // namespace common
