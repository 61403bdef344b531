// The crash report database: the input is a pending report and the
// database's settings file, parted by a zero byte. The report is taken for
// upload and its form built as the handler does; annotations read from it
// must be written and read again unchanged, and no name may break out of its
// part's headers.
#include "crashpad/client/CrashReportDatabase.h"
#include "crashpad/client/ReportFormat.h"
#include "crashpad/handler/MultipartForm.h"
#include "crashpad/handler/PendingReport.h"

#include "fuzz/support/FuzzInput.h"

#include <cstdio>
#include <fstream>

namespace {

crashpad::CrashReportDatabase& database() {
    static const auto opened =
        crashpad::CrashReportDatabase::Initialize(base::FilePath(fuzzsupport::scratch().file("CrashReportDB")));
    fuzzsupport::require(opened != nullptr, "the database opens");
    return *opened;
}

// Each part's headers: one line per header, the form's own lines only.
void requireWholeHeaders(const crashpad::handler::MultipartForm::Encoded& form, std::size_t parts) {
    const std::string boundary = form.contentType.substr(form.contentType.find("boundary=") + 9);
    std::size_t found = 0;
    for (std::size_t at = form.body.find("--" + boundary + "\r\n"); at != std::string::npos;
         at = form.body.find("\r\n--" + boundary + "\r\n", at + 1)) {
        const std::size_t start = form.body.find(boundary, at) + boundary.size() + 2;
        const std::size_t end = form.body.find("\r\n\r\n", start);
        fuzzsupport::require(end != std::string::npos, "a part's headers end");
        const std::string headers = form.body.substr(start, end - start);
        const bool file = headers.find("; filename=") != std::string::npos;
        std::size_t lines = 1;
        for (const char c : headers) {
            lines += c == '\n' ? 1 : 0;
        }
        fuzzsupport::require(lines == (file ? 2u : 1u), "a part has only the form's own header lines");
        ++found;
    }
    fuzzsupport::require(found == parts, "every part is found at its boundary");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto pieces = fuzzsupport::splitAtZero(data, size, 2);
    crashpad::CrashReportDatabase& reports = database();
    const std::string settings = reports.Path().Append("settings").value();
    std::ofstream(settings, std::ios::binary | std::ios::trunc) << (pieces.size() > 1 ? pieces[1] : "");
    bool enabled = false;
    reports.GetSettings()->GetUploadsEnabled(&enabled);

    const base::FilePath report = reports.PendingFolder().Append("1717000000-4242.crash");
    std::ofstream(report.value(), std::ios::binary | std::ios::trunc) << pieces[0];
    fuzzsupport::require(reports.GetPendingReports().size() == 1, "the pending report is listed");
    const auto taken = crashpad::handler::PendingReport::take(report);
    fuzzsupport::require(taken && taken->content() == pieces[0], "a pending report is taken whole");

    const auto annotations = crashpad::internal::readAnnotations(taken->content());
    fuzzsupport::require(crashpad::internal::readAnnotations(crashpad::internal::formatAnnotationLines(annotations)) ==
                             annotations,
                         "annotations written and read again are the same");

    crashpad::handler::MultipartForm form;
    for (const auto& [name, value] : annotations) {
        form.addField(name, value);
    }
    form.addFile("upload_file_minidump", report.BaseName().value(), "application/octet-stream", taken->content());
    requireWholeHeaders(form.encode(), annotations.size() + 1);
    std::remove(report.value().c_str());
    return 0;
}
