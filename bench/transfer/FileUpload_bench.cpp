// Files of 1 MiB, 100 MiB and 1 GiB uploaded to a local nginx (PUT), plain
// HTTP and TLS, and (100 MiB and 1 GiB, plain HTTP) as a chunked gzip stream:
// by our file transfer, its network loop polled every 10 ms by a thread of
// its own, and by `curl -T` (plain, and chunked), on the same files in the
// same run; the gzip stream's size beside that of `gzip -9` on the same
// data.
//
//     file_upload_bench [largest size in MiB, 1024 unless given]
#include "TransferBench.h"

#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

// Lines as a log has them: compressible as real uploads often are, not
// trivially.
void writeContent(const std::string& path, std::uint64_t size) {
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 random(11);
    const char* levels[] = {"Debug", "Info", "Warning", "Error"};
    std::uint64_t written = 0;
    char line[160];
    while (written < size) {
        const std::uint64_t value = random();
        const int length = std::snprintf(line, sizeof(line),
                                         "[ 2024-05-%02u %02u:%02u:%02u.%03u ][ %5u ][ %-14s ][ %-7s ] - value %llu\n",
                                         unsigned(value % 28 + 1), unsigned(value % 24), unsigned(value / 24 % 60),
                                         unsigned(value / 1440 % 60), unsigned(value % 1000), unsigned(value % 30000),
                                         "Component", levels[value % 4], static_cast<unsigned long long>(value % 100000));
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(length, size - written));
        out.write(line, static_cast<std::streamsize>(take));
        written += take;
    }
}

std::uint64_t sizeOf(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t largest = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024) << 20;
    testsupport::TempDir folder;
    const transferbench::Servers servers(folder);
    const testsupport::NginxServer& plain = servers.plain;
    const testsupport::NginxServer& tls = servers.tls;
    // Ours and curl store under names of their own (each run in a child
    // process of its own, so the names are chosen here); ours is checked
    // after its runs.
    const auto stored = [](const testsupport::NginxServer& nginx, const std::string& name) {
        return nginx.uploads() + "/" + name;
    };

    transferbench::printHeader("Uploads to a local nginx (PUT)");
    for (const auto& [name, size] : std::vector<std::pair<std::string, std::uint64_t>>{
             {"1 MiB", 1u << 20}, {"100 MiB", 100u << 20}, {"1 GiB", std::uint64_t(1) << 30}}) {
        if (size > largest) {
            continue;
        }
        const std::string source = folder.file("source.bin");
        writeContent(source, size);

        for (const auto* nginx : {&plain, &tls}) {
            const char* link = nginx == &plain ? "plain" : "TLS";
            const std::string ours = nginx->url("/upload/ours.bin");
            const std::string theirs = nginx->url("/upload/curl.bin");
            transferbench::compare(
                name, link, "quillon TransferFile", "curl -T", size, transferbench::roundsFor(size),
                [&] { return transferbench::transferWithOurs(ours, source, "", 201); },
                [&] {
                    return transferbench::runCommand(
                        {"curl", "-s", "-f", "--cacert", servers.caFile, "-o", "/dev/null", "-T", source, theirs});
                },
                transferbench::pollBound(size, true));
            if (sizeOf(stored(*nginx, "ours.bin")) != size) {
                std::printf("%-9s %-6s our upload was not stored whole\n", name.c_str(), link);
            }
            std::filesystem::remove(stored(*nginx, "ours.bin"));
            std::filesystem::remove(stored(*nginx, "curl.bin"));
        }
        if (size < (100u << 20)) {
            std::filesystem::remove(source);
            continue;
        }

        transferbench::compare(
            name, "plain", "quillon TransferFile, gzip", "curl -T, chunked", size, 1,
            [&] {
                return transferbench::transferWithOurs(plain.url("/upload/ours.gz"), source, "", 201,
                                                       {{"Content-Encoding", "gzip"}});
            },
            [&] {
                return transferbench::runCommand({"curl", "-s", "-f", "-o", "/dev/null", "-T", source, "-H",
                                                  "Transfer-Encoding: chunked", plain.url("/upload/curl.bin")});
            },
            "gzip -9, the compression level the upload asks for (its line below)");
        const std::uint64_t ours = sizeOf(stored(plain, "ours.gz"));
        std::filesystem::remove(stored(plain, "ours.gz"));
        std::filesystem::remove(stored(plain, "curl.bin"));

        const std::string gzipped = folder.file("source.bin.gz");
        transferbench::print(name, "-", "gzip -9 (into a file)", size, transferbench::inChild([&] {
                                 return transferbench::runCommand(
                                     {"/bin/sh", "-c", "gzip -9 -c '" + source + "' > '" + gzipped + "'"});
                             }));
        std::printf("%-9s compressed to %.1f%% by our chunked gzip, %.1f%% by gzip -9\n", name.c_str(),
                    100.0 * double(ours) / double(size), 100.0 * double(sizeOf(gzipped)) / double(size));
        std::filesystem::remove(gzipped);
        std::filesystem::remove(source);
    }
    return 0;
}
