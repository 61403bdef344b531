#pragma once

#include "crashpad/base/FilePath.h"

#include <memory>
#include <string>

namespace crashpad::handler {

// A pending report taken for upload. While it is held, other handlers on the
// same database (a restarted process starts a new one while the old may
// still be uploading) skip the report, so it is not sent twice.
class PendingReport {
public:
    // Null when the report is gone or another handler holds it.
    static std::unique_ptr<PendingReport> take(const base::FilePath& path);
    ~PendingReport();
    PendingReport(const PendingReport&) = delete;
    PendingReport& operator=(const PendingReport&) = delete;

    const base::FilePath& path() const { return _path; }
    const std::string& content() const { return _content; }

private:
    PendingReport(base::FilePath path, int fd, std::string content);

    base::FilePath _path;
    int _fd;
    std::string _content;
};

}  // namespace crashpad::handler
