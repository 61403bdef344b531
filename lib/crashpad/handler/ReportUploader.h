#pragma once

#include "crashpad/client/CrashReportDatabase.h"

#include <chrono>
#include <map>
#include <set>
#include <string>

namespace crashpad::handler {

// Uploads the pending reports of one database, the way the crashpad handler
// does: one multipart/form-data POST per report, the report's annotations as
// form fields and the report itself as the file "upload_file_minidump".
// Messages go to standard error, never with the address's query, which
// holds the upload token.
class ReportUploader {
public:
    // `defaults` fill in the annotations a report does not carry itself.
    ReportUploader(CrashReportDatabase& database, std::string url,
                   std::map<std::string, std::string> defaults, std::chrono::milliseconds timeout);

    // When the database's settings allow uploads, tries every pending report
    // that this object has not tried before; an accepted one moves to
    // completed/, a failed one stays pending for the next run of the handler.
    // Returns how many were accepted.
    int uploadPending();

private:
    CrashReportDatabase& _database;
    std::string _url;
    std::map<std::string, std::string> _defaults;
    std::chrono::milliseconds _timeout;
    std::set<base::FilePath> _failed;
};

}  // namespace crashpad::handler
