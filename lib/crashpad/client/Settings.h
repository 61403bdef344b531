#pragma once

#include "crashpad/base/FilePath.h"

namespace crashpad {

// The settings of one crash report database, kept in its "settings" file as
// lines of key=value text ("uploads_enabled=1"). Every call reads or rewrites
// the file, so the client and its handler process see each other's changes.
// Uploads are off until someone turns them on.
class Settings {
public:
    explicit Settings(base::FilePath file);

    // Writes the file with uploads off when it does not exist yet.
    bool Initialize();

    bool SetUploadsEnabled(bool enabled);
    // False when the file cannot be read; *enabled is then false.
    bool GetUploadsEnabled(bool* enabled) const;

private:
    base::FilePath _file;
};

}  // namespace crashpad
