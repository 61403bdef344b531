// Decoding a gzip body of 16, 64 and 256 MiB with GzipDecompress (growing
// its output block by block) beside zlib's own uncompress() of the same
// payload into an output allocated at its final size, in the same run. Both
// rates should stay flat as the body grows: decoding is linear in its size.
#include "network/http/Gzip.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Payload {
    std::size_t size = 0;
    std::vector<unsigned char> gzip;
    std::vector<unsigned char> zlib;
};

// Log-like lines with varying numbers: a body that compresses about as well
// as the JSON and log text the client receives.
std::vector<unsigned char> text(std::size_t size) {
    std::mt19937 engine(42);
    std::vector<unsigned char> data;
    data.reserve(size);
    while (data.size() < size) {
        const std::string line = "{\"time\":\"2030-06-01T12:" + std::to_string(engine() % 60) + "\",\"level\":\"info\"," +
                                 "\"id\":" + std::to_string(engine()) + ",\"message\":\"request took " +
                                 std::to_string(engine() % 5000) + " ms\"}\n";
        data.insert(data.end(), line.begin(), line.end());
    }
    data.resize(size);
    return data;
}

std::vector<unsigned char> deflated(const std::vector<unsigned char>& input, int windowBits) {
    z_stream stream{};
    if (deflateInit2(&stream, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    std::vector<unsigned char> output(deflateBound(&stream, input.size()));
    stream.next_in = const_cast<unsigned char*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) {
        throw std::runtime_error("deflate");
    }
    output.resize(stream.total_out);
    deflateEnd(&stream);
    return output;
}

const Payload& payload(std::size_t size) {
    static std::map<std::size_t, Payload> payloads;
    Payload& p = payloads[size];
    if (p.size == 0) {
        const std::vector<unsigned char> plain = text(size);
        p.size = size;
        p.gzip = deflated(plain, 31);
        p.zlib = deflated(plain, 15);
    }
    return p;
}

void GzipDecompress_Ours(benchmark::State& state) {
    const Payload& p = payload(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        compression::ByteBuffer output;
        if (!compression::GzipDecompress(p.gzip.data(), p.gzip.size(), output) || output.size() != p.size) {
            state.SkipWithError("decoding failed");
        }
        benchmark::DoNotOptimize(output.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.size));
    state.SetComplexityN(state.range(0));
}

void Uncompress_Zlib(benchmark::State& state) {
    const Payload& p = payload(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::vector<unsigned char> output(p.size);
        uLongf length = output.size();
        if (uncompress(output.data(), &length, p.zlib.data(), p.zlib.size()) != Z_OK || length != p.size) {
            state.SkipWithError("decoding failed");
        }
        benchmark::DoNotOptimize(output.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.size));
    state.SetComplexityN(state.range(0));
}

constexpr std::int64_t kMiB = 1 << 20;

}  // namespace

BENCHMARK(GzipDecompress_Ours)->RangeMultiplier(4)->Range(16 * kMiB, 256 * kMiB)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(Uncompress_Zlib)->RangeMultiplier(4)->Range(16 * kMiB, 256 * kMiB)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK_MAIN();
