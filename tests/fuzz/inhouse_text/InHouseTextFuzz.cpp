// Text that reaches the in-house runtime from outside: bytes taken as UTF-8
// (decoded, encoded back, formatted through %hs and %S, and cleaned of line
// breaks by the log bridge), each under the bounded-output convention.
#include "inputlib/ZQXStrFormat.h"
#include "inputlib/ZQXStrFunc.h"
#include "inputlib/ZQXString.h"
#include "rc/log/LineBreaks.h"

#include "fuzz/support/FuzzInput.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size > 4096 ? 4096 : size);

    const std::uint64_t needed = ZQXStrDecodeUTF8(nullptr, 0, bytes.data(), bytes.size());
    std::vector<wchar_t> wide(needed);
    const std::uint64_t decoded = ZQXStrDecodeUTF8(wide.data(), wide.size(), bytes.data(), bytes.size());
    fuzzsupport::require(decoded + 1 == needed && decoded <= bytes.size(), "decoding measures what it writes");

    // Re-encoding gives well-formed bytes that decode to the same text.
    std::vector<char> narrow(ZQXStrEncodeUTF8(nullptr, 0, wide.data(), decoded));
    const std::uint64_t encoded = ZQXStrEncodeUTF8(narrow.data(), narrow.size(), wide.data(), decoded);
    std::vector<wchar_t> again(decoded + 1);
    fuzzsupport::require(ZQXStrDecodeUTF8(again.data(), again.size(), narrow.data(), encoded) == decoded &&
                             std::wstring(again.data(), decoded) == std::wstring(wide.data(), decoded),
                         "encoded text decodes to itself");

    // Too small an output: complete characters only, and the full size.
    for (std::uint64_t small : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{7}}) {
        std::vector<char> out(small);
        const std::uint64_t result = ZQXStrEncodeUTF8(out.data(), small, wide.data(), decoded);
        fuzzsupport::require(result < small ? result == encoded : result == encoded + 1, "encoder result");
        std::vector<wchar_t> wideOut(small);
        const std::uint64_t formatted = ZQXStrFormat(wideOut.data(), small, L"[%hs]", bytes.c_str());
        fuzzsupport::require(formatted >= small || wideOut[formatted] == 0, "a complete output is terminated");
    }

    CZQXStringA line(bytes.c_str());
    line.CatFormat("%S|%5.3hs|%s", std::wstring(wide.data(), decoded).c_str(), bytes.c_str(), bytes.c_str());
    const std::string bridged = rc::withoutCrLf(line.CStrSafe(), line.GetLength());
    fuzzsupport::require(bridged.find("\r\n") == std::string::npos, "no CR LF is left");
    return 0;
}
