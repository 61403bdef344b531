// The in-house runtime's text and table work beside the references, measured
// in the same run: its printf on the logger's line pattern against glibc's
// snprintf and fmt 9, its UTF-8 encoding and decoding against iconv, and
// lookups in its hash map against std::unordered_map at the sizes of the
// keyboard library's key tables.
#include "inputlib/ZQXHashMap.h"
#include "inputlib/ZQXStrFormat.h"
#include "inputlib/ZQXStrFunc.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <fmt/xchar.h>
#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// One in-house log line: the logger's prefix pattern and a message as the
// input library writes them.
constexpr const char* kLinePattern = "%04u-%02u-%02u %02u:%02u:%02u.%03u - %s%s%S%s%s%s%s - Key %u down, code %d, %hs";
// The same line in glibc's spelling: %ls takes the wide argument and %s the last narrow one. Both
// patterns are fed the same argument list, so a field added to one belongs in the other too.
constexpr const char* kLinePatternGlibc =
    "%04u-%02u-%02u %02u:%02u:%02u.%03u - %s%s%ls%s%s%s%s - Key %u down, code %d, %s";

void Line_InHouse(benchmark::State& state) {
    char out[512];
    for (auto _ : state) {
        // Variadic arguments must match the pattern in order and type: seven numbers, seven
        // strings of which the third is wide, then key, code and state. The time fields 13, 5, 59,
        // 123 come out as 13:05:59.123.
        benchmark::DoNotOptimize(ZQXStrFormat(out, sizeof(out), kLinePattern, 2024u, 6u, 11u, 13u, 5u, 59u, 123u,
                                              "Debug    ", " - ", L"", " - ", "TISrv", " - ",
                                              "CZQXTerminalInputServer", 36u, -1, "pressed"));
        // Makes the compiler treat the buffer as read, so the writes into it can't be dropped
        // between iterations.
        benchmark::ClobberMemory();
    }
}

void Line_Snprintf(benchmark::State& state) {
    char out[512];
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::snprintf(out, sizeof(out), kLinePatternGlibc, 2024u, 6u, 11u, 13u, 5u, 59u,
                                               123u, "Debug    ", " - ", L"", " - ", "TISrv", " - ",
                                               "CZQXTerminalInputServer", 36u, -1, "pressed"));
        benchmark::ClobberMemory();
    }
}

void Line_Fmt9(benchmark::State& state) {
    char out[512];
    for (auto _ : state) {
        // format_to_n writes no terminator, so the limit of 511 leaves a byte for the one set
        // below. The third string is narrow here, since fmt doesn't mix wide arguments into a
        // narrow format.
        const auto result = fmt::format_to_n(out, sizeof(out) - 1,
                                             "{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03} - {}{}{}{}{}{}{} - Key {} down, "
                                             "code {}, {}",
                                             2024u, 6u, 11u, 13u, 5u, 59u, 123u, "Debug    ", " - ", "", " - ", "TISrv",
                                             " - ", "CZQXTerminalInputServer", 36u, -1, "pressed");
        *result.out = '\0';
        // This size is the length of the whole line, even if the buffer had cut it short.
        benchmark::DoNotOptimize(result.size);
        benchmark::ClobberMemory();
    }
}

// 64 Ki characters of mixed text: ASCII, Latin, the euro sign and emoji.
const std::wstring& wideText() {
    // Built once, on the first call, from a fixed seed, so every run and every converter gets the
    // same text.
    static const std::wstring text = [] {
        std::mt19937 random(5);
        // In UTF-8 these take 1, 1, 1, 2, 3, 4, 1 and 3 bytes, 2 on average, so the encoded text
        // is about 128 KiB. The emoji needs a wchar_t of 32 bits.
        const wchar_t pool[] = {L'a', L'Z', L' ', 0xE9, 0x20AC, 0x1F600, L'7', 0x4E2D};
        std::wstring t(65536, L' ');
        for (auto& c : t) {
            c = pool[random() % (sizeof(pool) / sizeof(pool[0]))];
        }
        return t;
    }();
    return text;
}

const std::string& utf8Text() {
    static const std::string text = [] {
        // Sized for the worst case of 4 bytes a character plus one, 262145 bytes, then cut to the
        // length the encoder returns. Both decoding benchmarks read this text, so iconv too
        // decodes what the in-house encoder wrote.
        std::string t(wideText().size() * 4 + 1, '\0');
        t.resize(ZQXStrEncodeUTF8(&t[0], t.size(), wideText().data(), wideText().size()));
        return t;
    }();
    return text;
}

void Encode_InHouse(benchmark::State& state) {
    // This call also builds both texts before the timed loop starts.
    std::string out(utf8Text().size() + 1, '\0');
    for (auto _ : state) {
        benchmark::DoNotOptimize(ZQXStrEncodeUTF8(&out[0], out.size(), wideText().data(), wideText().size()));
    }
    // Encoding and decoding both count the UTF-8 side's bytes, so their rates can be compared
    // directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * utf8Text().size()));
}

void Encode_Iconv(benchmark::State& state) {
    iconv_t converter = ::iconv_open("UTF-8", "WCHAR_T");
    std::string out(utf8Text().size() + 1, '\0');
    for (auto _ : state) {
        // iconv moves both pointers and lowers both counts as it goes, so all four are set anew in
        // each iteration; otherwise the second would find no input left. The cast only suits its
        // signature, as the input isn't written.
        char* in = reinterpret_cast<char*>(const_cast<wchar_t*>(wideText().data()));
        std::size_t inLeft = wideText().size() * sizeof(wchar_t);
        char* to = &out[0];
        std::size_t outLeft = out.size();
        benchmark::DoNotOptimize(::iconv(converter, &in, &inLeft, &to, &outLeft));
    }
    ::iconv_close(converter);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * utf8Text().size()));
}

void Decode_InHouse(benchmark::State& state) {
    std::wstring out(wideText().size() + 1, L'\0');
    for (auto _ : state) {
        // Room is given in wide characters here, whereas iconv below counts it in bytes.
        benchmark::DoNotOptimize(ZQXStrDecodeUTF8(&out[0], out.size(), utf8Text().data(), utf8Text().size()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * utf8Text().size()));
}

void Decode_Iconv(benchmark::State& state) {
    iconv_t converter = ::iconv_open("WCHAR_T", "UTF-8");
    std::wstring out(wideText().size() + 1, L'\0');
    for (auto _ : state) {
        char* in = const_cast<char*>(utf8Text().data());
        std::size_t inLeft = utf8Text().size();
        char* to = reinterpret_cast<char*>(&out[0]);
        std::size_t outLeft = out.size() * sizeof(wchar_t);
        benchmark::DoNotOptimize(::iconv(converter, &in, &inLeft, &to, &outLeft));
    }
    ::iconv_close(converter);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * utf8Text().size()));
}

// Key tables: Mac key codes and the console's transfer codes, a few hundred
// keys over a prime bucket count close to it. Each iteration looks up every
// key once, in a shuffled order.
std::vector<unsigned> tableKeys(std::size_t count) {
    std::vector<unsigned> keys(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Keys run 527, 530, 533 and so on, up to 908 for 128 keys. They are distinct, so the maps
        // end up with exactly count entries.
        keys[i] = static_cast<unsigned>(i * 3 + 527);
    }
    // The fixed seed gives both maps the same order, which serves for filling as well as for
    // looking up.
    std::shuffle(keys.begin(), keys.end(), std::mt19937(3));
    return keys;
}

void Lookup_InHouse(benchmark::State& state) {
    const auto keys = tableKeys(static_cast<std::size_t>(state.range(0)));
    TZQXHashMap<unsigned, unsigned> map(0, static_cast<std::uint64_t>(state.range(1)));
    for (unsigned key : keys) {
        map[key] = key * 2;
    }
    for (auto _ : state) {
        unsigned sum = 0;
        for (unsigned key : keys) {
            // The result is used without a check against end(), which holds because every key was
            // inserted above. With 128 keys the sum is 183680 in each iteration.
            sum += map.find(key)->second;
        }
        benchmark::DoNotOptimize(sum);
    }
    // An item is one lookup, while the time shown per iteration covers all the keys, 128 or 512 of
    // them.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
}

void Lookup_UnorderedMap(benchmark::State& state) {
    const auto keys = tableKeys(static_cast<std::size_t>(state.range(0)));
    // Chooses its own bucket count and grows while being filled, before timing starts; the row's
    // second argument isn't read here.
    std::unordered_map<unsigned, unsigned> map;
    for (unsigned key : keys) {
        map[key] = key * 2;
    }
    for (auto _ : state) {
        unsigned sum = 0;
        for (unsigned key : keys) {
            sum += map.find(key)->second;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
}

}  // namespace

BENCHMARK(Line_InHouse);
BENCHMARK(Line_Snprintf);
BENCHMARK(Line_Fmt9);
// One iteration converts the whole text of 65536 characters, hence microseconds.
BENCHMARK(Encode_InHouse)->Unit(benchmark::kMicrosecond);
BENCHMARK(Encode_Iconv)->Unit(benchmark::kMicrosecond);
BENCHMARK(Decode_InHouse)->Unit(benchmark::kMicrosecond);
BENCHMARK(Decode_Iconv)->Unit(benchmark::kMicrosecond);
// Each pair is keys and buckets: 128 over 131 and 512 over 521, both about 0.98 keys a bucket.
BENCHMARK(Lookup_InHouse)->Args({128, 131})->Args({512, 521});
BENCHMARK(Lookup_UnorderedMap)->Args({128, 131})->Args({512, 521});
BENCHMARK_MAIN();
