#pragma once

// The in-house runtime's basic conventions: 32-bit result codes (0 success, a
// failure 0x83FF in the upper half and its code in the lower), the length that
// means "up to the terminator", and the timeout that means "without limit".

#include <cstdint>

using ZQXRESULT = std::uint32_t;

constexpr ZQXRESULT ZQX_S_OK = 0;
constexpr ZQXRESULT ZQX_E_INVALIDARG = 0x83FF0001;
constexpr ZQXRESULT ZQX_E_NOTFOUND = 0x83FF0002;
constexpr ZQXRESULT ZQX_E_WRONGSTATE = 0x83FF0003;
constexpr ZQXRESULT ZQX_E_ACCESSDENIED = 0x83FF0005;
constexpr ZQXRESULT ZQX_E_OUTOFMEMORY = 0x83FF0006;
constexpr ZQXRESULT ZQX_E_TIMEOUT = 0x83FF0007;
constexpr ZQXRESULT ZQX_E_TRYAGAIN = 0x83FF000B;
constexpr ZQXRESULT ZQX_E_NOSPACE = 0x83FF000C;
constexpr ZQXRESULT ZQX_E_EXISTS = 0x83FF000D;
constexpr ZQXRESULT ZQX_E_DEADLOCK = 0x83FF0011;

// A text length with all bits set: the text runs to its terminator.
constexpr std::uint64_t ZQX_NPOS = ~std::uint64_t{0};

// A timeout in milliseconds with all bits set: wait without limit.
constexpr std::uint32_t ZQX_INFINITE = 0xFFFFFFFFu;
