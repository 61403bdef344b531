// Base64 of 1 MiB: our encoder and decoder beside OpenSSL's block functions,
// measured in the same run.
#include "common/util/Base64.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Four benchmarks share one block of random bytes and its encoded text. Both are built on first
// use and then kept, so the encoders read identical bytes and the decoders identical text.
// Throughput counts the unencoded size in both directions, which makes encoding and decoding rates
// comparable.
constexpr std::size_t kInputSize = 1 << 20;

const std::vector<std::uint8_t>& input() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> data(kInputSize);
        // The fixed seed gives the same bytes on every run.
        std::mt19937 engine(1);
        for (auto& b : data) {
            b = static_cast<std::uint8_t>(engine());
        }
        return data;
    }();
    return bytes;
}

const std::string& encoded() {
    static const std::string text = common::util::base64Encode(input());
    return text;
}

void Encode_Ours(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(common::util::base64Encode(input()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kInputSize));
}

void Encode_OpenSSL(benchmark::State& state) {
    // 1048576 / 3 is 349525, times 4 plus 8 gives 1398108 bytes. The encoding takes 1398104 with
    // padding, and EVP_EncodeBlock adds a terminating NUL.
    std::vector<unsigned char> out(kInputSize / 3 * 4 + 8);
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), input().data(), static_cast<int>(input().size())));
        // The value kept above is only a length; this makes the writes to out count as observed.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kInputSize));
}

void Decode_Ours(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(common::util::base64Decode(encoded()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kInputSize));
}

void Decode_OpenSSL(benchmark::State& state) {
    // EVP_DecodeBlock turns padding into zero bytes: 1398104 characters become 1048578 bytes, two
    // more than kInputSize, so a buffer of kInputSize would be too small.
    std::vector<unsigned char> out(encoded().size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(encoded().data()),
                                                 static_cast<int>(encoded().size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kInputSize));
}

}  // namespace

BENCHMARK(Encode_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(Encode_OpenSSL)->Unit(benchmark::kMicrosecond);
BENCHMARK(Decode_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(Decode_OpenSSL)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
