#pragma once

#include <cstdint>

// Written into the source user-data field of every mouse and key event the
// system injects, so that the local-input watch can tell them from the
// user's own: 'ZQXI', a value no local device writes there.
constexpr std::int64_t ZQX_INJECTION_TAG = 0x5A515849;
