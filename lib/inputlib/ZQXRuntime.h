#pragma once

// Start-up and shut-down of the in-house runtime, its result-code mapping,
// thread-local slots and millisecond clocks. ZQXInit runs once per process
// before anything else of the runtime, ZQXCleanup once at the very end, after
// the last in-house thread and the in-house logger are gone.

#include "inputlib/ZQXDefs.h"
#include "inputlib/ZQXString.h"

#include <cstdint>

// Application name, safe name, abbreviation, major, minor, fix and build
// number, and a flag that is accepted and not used. False when a part of the
// runtime could not be set up; the parts set up before stay usable.
bool ZQXInit(wchar_t const* name, wchar_t const* safeName, wchar_t const* abbreviation, unsigned int major,
             unsigned int minor, unsigned int fix, unsigned int build, bool unused);
void ZQXCleanup();

// A system error number as a result code; numbers not in the table are
// answered unchanged.
ZQXRESULT ZQXMapError(unsigned int error);

// A new thread-local slot, or all bits set when none can be had.
unsigned long ZQXTlsAlloc();
bool ZQXTlsFree(unsigned long slot);
bool ZQXTlsSetValue(unsigned long slot, void* value);
void* ZQXTlsGetValue(unsigned long slot);
constexpr unsigned long ZQX_TLS_INVALID = ~0ul;

// Milliseconds since ZQXInit: 32 bits (wrapping after about 49.7 days) and
// 64 bits.
std::uint32_t ZQXTick();
std::uint64_t ZQXTick64();

// The monotonic clock under the ticks, in microseconds of uptime. Tests put
// a clock of their own in place (before ZQXInit, which takes its start from
// it); null restores the system's.
class IZQXUptimeClock {
public:
    virtual ~IZQXUptimeClock() = default;
    virtual std::uint64_t Microseconds() const = 0;
};
void ZQXSetUptimeClock(IZQXUptimeClock const* clock);
std::uint64_t ZQXUptimeMicroseconds();

// What ZQXInit stored: the application's names and its version texts
// ("%u.%u.%u.%u", and "%u.%u.%u" without the fix number), empty while no
// version was given.
CZQXStringW ZQXGetAppName();
CZQXStringW ZQXGetVersionText();
CZQXStringW ZQXGetShortVersionText();
CZQXStringA ZQXGetVersionTextUTF8();
CZQXStringA ZQXGetShortVersionTextUTF8();
// Whether the system could open an IPv6 stream socket at start-up.
bool ZQXHasIPv6();
