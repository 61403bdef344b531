/*
 * Sends a database's pending reports one after another and records the accepted ones. A pass
 * checks the settings and the address first, then takes each report, builds a form from its
 * annotations and content, posts it and acts on the answer. Paths that failed are remembered in
 * the object, so repeated calls do not try them again.
 */
#include "crashpad/handler/ReportUploader.h"

#include "crashpad/client/ReportFormat.h"
#include "crashpad/handler/HttpUpload.h"
#include "crashpad/handler/MultipartForm.h"
#include "crashpad/handler/PendingReport.h"

#include <cstdio>

namespace crashpad::handler {

ReportUploader::ReportUploader(CrashReportDatabase& database, std::string url,
                               std::map<std::string, std::string> defaults,
                               std::chrono::milliseconds timeout)
    : _database(database), _url(std::move(url)), _defaults(std::move(defaults)), _timeout(timeout) {}

int ReportUploader::uploadPending() {
    bool enabled = false;
    // Settings that cannot be read count as uploads being off.
    if (_url.empty() || !_database.GetSettings()->GetUploadsEnabled(&enabled) || !enabled) {
        return 0;
    }
    const auto url = parseUploadUrl(_url);
    if (!url) {
        std::fprintf(stderr, "crashpad_handler: the upload address is not an http or https address\n");
        return 0;
    }
    int accepted = 0;
    for (const base::FilePath& path : _database.GetPendingReports()) {
        if (_failed.count(path) != 0) {
            continue;
        }
        const auto report = PendingReport::take(path);
        // A report that could not be taken is not marked as failed, so a later call may still try
        // it.
        if (!report) {
            continue;
        }
        std::map<std::string, std::string> fields = internal::readAnnotations(report->content());
        // insert() leaves existing keys alone, so a value in the report wins over the default of
        // the same name.
        fields.insert(_defaults.begin(), _defaults.end());
        MultipartForm form;
        for (const auto& [name, value] : fields) {
            form.addField(name, value);
        }
        const std::string name = path.BaseName().value();
        form.addFile("upload_file_minidump", name, "application/octet-stream", report->content());
        MultipartForm::Encoded encoded = form.encode();
        const UploadResult result = postForm(*url, encoded.contentType, std::move(encoded.body), _timeout);
        if (!result.accepted()) {
            const std::string reason =
                result.answered ? "status " + std::to_string(result.status) : result.error;
            std::fprintf(stderr, "crashpad_handler: upload of %s to %s failed (%s); it stays pending\n",
                         name.c_str(), url->redacted().c_str(), reason.c_str());
            _failed.insert(path);
            continue;
        }
        // The report is held until the end of the iteration, so its lock covers this step as well.
        if (_database.RecordUploadComplete(path)) {
            ++accepted;
        }
    }
    return accepted;
}

}  // namespace crashpad::handler
