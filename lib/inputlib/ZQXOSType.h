#pragma once

// Which operating system the program runs on, in the in-house runtime's
// codes: the version code (0x700 to 0xC00 for macOS 10.9 to 10.14, 0xFF00
// from 10.15 and 11 on), 0x10000 for a server, the processor (0x1000000 for
// a 64-bit capable x86, 0x3000000 PowerPC, 0x4000000 PowerPC 64) and 3 for
// macOS, combined; and the version as major, minor and patch in bits 16, 8
// and 0. False, with both untouched, for an unknown processor type.
bool ZQXOSType(unsigned int* type, unsigned int* version);
