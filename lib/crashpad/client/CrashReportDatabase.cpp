/*
 * Keeps crash reports as files whose folder is their state, so moving a report on is a rename.
 * Initialize prepares the folders and settings before an object is handed out; after that the
 * methods work from paths and look at the disk anew, holding no list of reports.
 */
#include "crashpad/client/CrashReportDatabase.h"

#include "crashpad/client/ReportFormat.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include <dirent.h>
#include <sys/stat.h>

namespace crashpad {

namespace {

const char kNewFolder[] = "new";
const char kPendingFolder[] = "pending";
const char kCompletedFolder[] = "completed";
const char kSettingsFile[] = "settings";

bool ensureFolder(const base::FilePath& path) {
    if (::mkdir(path.value().c_str(), 0700) == 0) {
        return true;
    }
    struct stat info {};
    // An existing folder is accepted as it is, with its mode unchanged; a plain file of that name
    // fails.
    return errno == EEXIST && ::stat(path.value().c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::unique_ptr<CrashReportDatabase> CrashReportDatabase::Initialize(const base::FilePath& path) {
    if (path.empty()) {
        return nullptr;
    }
    std::unique_ptr<CrashReportDatabase> database(new CrashReportDatabase(path));
    // The order matters: mkdir makes one level only, so the database folder comes before its
    // subfolders, and the settings inside it come last.
    if (!ensureFolder(path) || !ensureFolder(database->NewFolder()) ||
        !ensureFolder(database->PendingFolder()) || !ensureFolder(database->CompletedFolder()) ||
        !database->_settings.Initialize()) {
        return nullptr;
    }
    return database;
}

CrashReportDatabase::CrashReportDatabase(const base::FilePath& path)
    : _path(path), _settings(path.Append(kSettingsFile)) {}

base::FilePath CrashReportDatabase::NewFolder() const {
    return _path.Append(kNewFolder);
}

base::FilePath CrashReportDatabase::PendingFolder() const {
    return _path.Append(kPendingFolder);
}

base::FilePath CrashReportDatabase::CompletedFolder() const {
    return _path.Append(kCompletedFolder);
}

std::vector<base::FilePath> CrashReportDatabase::GetPendingReports() const {
    std::vector<base::FilePath> reports;
    const base::FilePath folder = PendingFolder();
    DIR* dir = ::opendir(folder.value().c_str());
    if (dir == nullptr) {
        return reports;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!internal::isReportFileName(name)) {
            continue;
        }
        const base::FilePath report = folder.Append(name);
        struct stat info {};
        if (::stat(report.value().c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            reports.push_back(report);
        }
    }
    ::closedir(dir);
    // readdir promises no order. Names are compared as text, which follows time as long as their
    // seconds have equally many digits.
    std::sort(reports.begin(), reports.end());
    return reports;
}

bool CrashReportDatabase::RecordUploadComplete(const base::FilePath& report) {
    // Rebuilding the path from its last component rejects a report from elsewhere: one in new/
    // comes out under pending/ and no longer matches.
    if (PendingFolder().Append(report.BaseName().value()) != report) {
        return false;
    }
    const base::FilePath target = CompletedFolder().Append(report.BaseName().value());
    return std::rename(report.value().c_str(), target.value().c_str()) == 0;
}

}  // namespace crashpad
