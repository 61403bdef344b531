#pragma once

#include <memory>
#include <string>

namespace macos {

// "ditto -x -k ARCHIVE FOLDER": extracts a PKZip archive into the folder
// (made when missing) with the extended attributes its entries carry.
//
// An archive made on a Mac keeps each file's attributes in a sidecar entry
// under "__MACOSX/": the attributes of "dir/name" are the entry
// "__MACOSX/dir/._name". Here a sidecar is a small JSON object whose members
// are the attribute names, each with its value's bytes in standard Base64:
//
//     __MACOSX/._Applet.app   {"com.kelvoro.corvid.params": "eyJQaW5Db2RlIjoiMTIzIn0="}
//
// The attributes go onto their files (reached without a symbolic link) and
// the "__MACOSX" folder is not left in the target. An archive with an entry
// that would lead outside the folder is refused before anything is written.
class IDitto {
public:
    static std::unique_ptr<IDitto> create();

    virtual ~IDitto() = default;

    // The tool's exit status: 0 when every entry and attribute is in place;
    // unzip's own status when it fails; 1 for a refused archive, a damaged
    // sidecar or an attribute that cannot be written.
    virtual int extractZip(const std::string& archive, const std::string& folder) = 0;
};

}  // namespace macos
