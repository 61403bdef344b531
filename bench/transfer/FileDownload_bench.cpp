// Files of 1 MiB, 100 MiB and 1 GiB downloaded from a local nginx, plain and
// over TLS: by our file transfer, its network loop polled every 10 ms by a
// thread of its own, and by libcurl writing the same file, in the same run.
//
//     file_download_bench [largest size in MiB, 1024 unless given]
#include "TransferBench.h"

#include "support/TempDir.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

// Random bytes, so that neither side gains from sparse or repeating data.
void writeContent(const std::string& path, std::uint64_t size) {
    // The generator's seed is fixed, so each call with the same size writes the same bytes.
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    std::mt19937_64 random(7);
    for (std::size_t at = 0; at + 8 <= block.size(); at += 8) {
        const std::uint64_t value = random();
        std::memcpy(&block[at], &value, 8);
    }
    // One random block is reused for the whole file, with its first 8 bytes overwritten by the
    // block's offset: 0, then 1048576, then 2097152. Without that stamp all blocks would be
    // identical. The min cuts the last block when size is not a whole number of MiB.
    for (std::uint64_t written = 0; written < size; written += block.size()) {
        std::memcpy(block.data(), &written, sizeof(written));
        out.write(block.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), size - written)));
    }
}

double downloadWithCurl(const std::string& url, const std::string& target, const std::string& caFile) {
    CURL* curl = curl_easy_init();
    FILE* out = std::fopen(target.c_str(), "wb");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // No write callback is set, so libcurl's default one passes the body to fwrite on this FILE.
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, out);
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    const double cpuBefore = benchsupport::cpuSecondsOf(RUSAGE_SELF);
    const auto start = transferbench::Clock::now();
    const CURLcode result = curl_easy_perform(curl);
    // Closing before the clock is read counts the flush of the stdio buffer in the time.
    std::fclose(out);
    const double seconds = std::chrono::duration<double>(transferbench::Clock::now() - start).count();
    benchsupport::measuredCpuSeconds() = benchsupport::cpuSecondsOf(RUSAGE_SELF) - cpuBefore;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    // CURLE_OK alone is not enough: without CURLOPT_FAILONERROR a 404 page also counts as a
    // completed transfer.
    return result == CURLE_OK && status == 200 ? seconds : -1;
}

// Whether the download holds the served file's bytes exactly.
bool sameContent(const std::string& served, const std::string& downloaded) {
    std::ifstream a(served, std::ios::binary);
    std::ifstream b(downloaded, std::ios::binary);
    std::vector<char> left(1 << 20);
    std::vector<char> right(1 << 20);
    // A short read ends the loop, and differing lengths show up as differing gcount. For two 1 MiB
    // files the first pass compares 1048576 bytes without reaching the end; the second reads 0
    // from both, sets eof and compares nothing.
    while (a && b) {
        a.read(left.data(), static_cast<std::streamsize>(left.size()));
        b.read(right.data(), static_cast<std::streamsize>(right.size()));
        if (a.gcount() != b.gcount() || std::memcmp(left.data(), right.data(), static_cast<std::size_t>(a.gcount())) != 0) {
            return false;
        }
    }
    // A file that could not be opened fails without eof, so a missing download counts as
    // different.
    return a.eof() && b.eof();
}

}  // namespace

int main(int argc, char** argv) {
    // An argument that is not a number parses as 0, and then every size is skipped.
    const std::uint64_t largest = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024) << 20;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    testsupport::TempDir folder;
    const transferbench::Servers servers(folder);
    const testsupport::NginxServer& plain = servers.plain;
    const testsupport::NginxServer& tls = servers.tls;

    transferbench::printHeader("Downloads from a local nginx into a file");
    for (const auto& [name, size] : std::vector<std::pair<std::string, std::uint64_t>>{
             {"1 MiB", 1u << 20}, {"100 MiB", 100u << 20}, {"1 GiB", std::uint64_t(1) << 30}}) {
        if (size > largest) {
            continue;
        }
        // Both roots serve the same bytes. file.bin stays there from the previous size, so the
        // copy has to overwrite.
        writeContent(plain.root() + "/file.bin", size);
        std::filesystem::copy_file(plain.root() + "/file.bin", tls.root() + "/file.bin",
                                   std::filesystem::copy_options::overwrite_existing);
        for (const auto* nginx : {&plain, &tls}) {
            const char* link = nginx == &plain ? "plain" : "TLS";
            const std::string url = nginx->url("/file.bin");
            const std::string ours = folder.file("ours.bin");
            const std::string theirs = folder.file("curl.bin");
            // Every round writes to the same two targets, so what remains afterwards is the last
            // round's file.
            transferbench::compare(
                name, link, "quillon TransferFile", "libcurl", size, transferbench::roundsFor(size),
                [&] { return transferbench::transferWithOurs(url, "", ours, 200); },
                [&] { return downloadWithCurl(url, theirs, servers.caFile); },
                transferbench::pollBound(size, false));
            if (!sameContent(plain.root() + "/file.bin", ours)) {
                std::printf("%-9s %-6s our download differs from the served file\n", name.c_str(), link);
            }
            // Both links use the same target names; a leftover plain download could otherwise pass
            // the check for a failed TLS one.
            std::filesystem::remove(ours);
            std::filesystem::remove(theirs);
        }
    }
    curl_global_cleanup();
    return 0;
}
