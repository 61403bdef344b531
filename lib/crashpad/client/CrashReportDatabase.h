#pragma once

#include "crashpad/base/FilePath.h"
#include "crashpad/client/Settings.h"

#include <memory>
#include <vector>

namespace crashpad {

// The crash report database: one folder, shared by a process that may crash
// and the handler process that uploads its reports.
//
//   <database>/settings     key=value lines; "uploads_enabled=1" lets the
//                           handler upload (see Settings)
//   <database>/new/         reports being written by a crashing process
//   <database>/pending/     complete reports waiting for upload
//   <database>/completed/   reports the upload address has accepted
//
// A report is one text file named "<unix seconds>-<pid>.crash" (see
// ReportFormat.h). The crashing process writes it into new/ and renames it
// into pending/ when it is whole; the handler renames it into completed/
// after a successful upload. A report left in new/ was cut short by a second
// fault while it was written. Everything is private to the owner: folders
// 0700, files 0600.
//
// Names follow the crashpad client library these calls stand in for.
class CrashReportDatabase {
public:
    // Opens the database at `path`, creating the folder (not its parents), its
    // subfolders and its settings as needed. Null when any of that fails.
    static std::unique_ptr<CrashReportDatabase> Initialize(const base::FilePath& path);

    CrashReportDatabase(const CrashReportDatabase&) = delete;
    CrashReportDatabase& operator=(const CrashReportDatabase&) = delete;

    Settings* GetSettings() { return &_settings; }

    const base::FilePath& Path() const { return _path; }
    base::FilePath NewFolder() const;
    base::FilePath PendingFolder() const;
    base::FilePath CompletedFolder() const;

    // The reports in pending/, in the order of their names (oldest first).
    std::vector<base::FilePath> GetPendingReports() const;
    // Moves a report of pending/ into completed/.
    bool RecordUploadComplete(const base::FilePath& report);

private:
    explicit CrashReportDatabase(const base::FilePath& path);

    base::FilePath _path;
    Settings _settings;
};

}  // namespace crashpad
