#include "common/logging/FileSink.h"

#include "macos/FileContent.h"

#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace common {

namespace {

// The log file's stem, "_", the number with at least four digits, ".log".
boost::filesystem::path numberedName(const boost::filesystem::path& file, unsigned number) {
    char digits[16];
    std::snprintf(digits, sizeof(digits), "%04u", number);
    return file.parent_path() / (file.stem().string() + "_" + digits + ".log");
}

}  // namespace

FileSink::FileSink(const boost::filesystem::path& path, std::string name, std::uint64_t maximumSize)
    : ILoggerSink(std::move(name)), _path(boost::filesystem::absolute(path)), _maximumSize(maximumSize) {
    setAsideWhenTooLarge();
}

FileSink::FileSink(const boost::filesystem::path& path, std::uint64_t maximumSize)
    : FileSink(path, "FileSink", maximumSize) {}

void FileSink::write(const Record& record, std::uint64_t maxFacilityLength) {
    append(getRecordString(record, maxFacilityLength) + "\n");
}

void FileSink::writeNewLine() {
    append("\n\n");
}

std::string FileSink::getRecordString(const Record& record, std::uint64_t maxFacilityLength) const {
    return record.toString(maxFacilityLength);
}

void FileSink::append(const std::string& text) const {
    // A file that cannot be opened loses this line; the next one tries again.
    // A new file is readable by all and writable by its owner only, whatever
    // the process's file-creation mask.
    const int file = ::open(_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0) {
        return;
    }
    macos::writeAll(file, text);
    ::close(file);
}

void FileSink::setAsideWhenTooLarge() const {
    // Any failure here (size unreadable, no free name, rename refused) keeps
    // appending to the current file: losing the log is worse than a big file.
    boost::system::error_code error;
    if (!boost::filesystem::exists(_path, error)) {
        return;
    }
    const auto size = boost::filesystem::file_size(_path, error);
    if (error || size <= _maximumSize) {
        return;
    }
    for (unsigned number = 1; number != 0; ++number) {
        const auto candidate = numberedName(_path, number);
        const auto status = boost::filesystem::symlink_status(candidate, error);
        if (status.type() == boost::filesystem::file_not_found) {
            boost::filesystem::rename(_path, candidate, error);
            return;
        }
        if (status.type() == boost::filesystem::status_error) {
            return;
        }
    }
}

}  // namespace common
