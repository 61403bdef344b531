#pragma once

// The keyboard library's identity: its names and version, which its host
// reports when it is made.

struct ZQXKbAppData {
    wchar_t const* name;
    wchar_t const* shortName;
    unsigned major;
    unsigned minor;
    unsigned fix;
    unsigned build;
};

class KBDLibInfo {
public:
    // One constant record, made on first use.
    static ZQXKbAppData const& GetAppData();
};
