// A 1 GiB body fetched from a local nginx over loopback, with a
// Content-Length, chunked, and lasting until the server closes: by our HTTP
// connection on its polled event loop, which holds the body in memory, and
// by libcurl, which hands it to a callback that keeps it or drops it, in the
// same run: the clients in turns, the best of three rounds of each, with the
// ratio to libcurl keeping the body. Each fetch runs in a child process of
// its own, so its peak resident memory is its own.
#include "network/async/EventLoopAsyncService.h"
#include "network/connectivity/NetworkConnectivity.h"
#include "network/http/connection/AsyncHTTPConnection.h"
#include "network/tls/AsyncSSLContext.h"
#include "benchsupport/ChildFigure.h"
#include "support/NginxServer.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>


namespace {

constexpr std::uint64_t kBody = std::uint64_t(1) << 30;
constexpr int kRounds = 3;

using Clock = std::chrono::steady_clock;

// Seconds the fetch took, or a negative value when it failed.
double fetchWithOurs(const std::string& url) {
    auto service = std::make_shared<extension::EventLoopAsyncService>();
    auto connection = std::make_shared<network::AsyncHTTPConnection>(
        service, std::make_shared<network::AsyncSSLContext>(), std::make_shared<network::NetworkConnectivity>(),
        nullptr);
    connection->SetMaxBodySize(kBody);
    bool done = false;
    bool ok = false;
    // Kept past the clock's stop, as libcurl's kept body is: the figure is
    // for fetching the body, not for releasing it.
    network::IHTTPResponse::Body body;
    const auto start = Clock::now();
    connection->Submit(url, [&](network::HTTPStatusCode status, std::unique_ptr<network::IHTTPResponse> response) {
        if (response) {
            body = response->FetchBody();
        }
        ok = status == 200 && body.size() == kBody;
        done = true;
    });
    while (!done) {
        service->Poll();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    service->Terminate();
    return ok ? seconds : -1;
}

// Where libcurl's callback puts the body: dropped, or kept in memory as
// our connection keeps it.
struct CurlSink {
    bool keep = false;
    std::uint64_t received = 0;
    std::vector<char> body;
};

double fetchWithCurl(const std::string& url, bool keep) {
    CURL* curl = curl_easy_init();
    CurlSink sink;
    sink.keep = keep;
    if (keep) {
        sink.body.reserve(kBody);
    }
    const curl_write_callback write = [](char* data, size_t size, size_t count, void* into) -> size_t {
        auto& sink = *static_cast<CurlSink*>(into);
        if (sink.keep) {
            sink.body.insert(sink.body.end(), data, data + size * count);
        }
        sink.received += size * count;
        return size * count;
    };
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    const auto start = Clock::now();
    const CURLcode result = curl_easy_perform(curl);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    return result == CURLE_OK && status == 200 && sink.received == kBody ? seconds : -1;
}

void readThrough(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> block(1 << 20);
    // The last read, short of a whole block, still reads what is left.
    while (in.read(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
}

using benchsupport::Figure;
using benchsupport::inChild;

void print(const char* body, const char* client, const Figure& figure) {
    if (figure.seconds < 0) {
        std::printf("%-8s %-17s %12s %14ld\n", body, client, "failed", figure.peakKiB / 1024);
        return;
    }
    std::printf("%-8s %-17s %12.1f %14ld\n", body, client, double(kBody) / (1 << 20) / figure.seconds,
                figure.peakKiB / 1024);
}

}  // namespace

int main() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // The addition filter makes the length unknown, so nginx sends the file
    // chunked, in its output buffers, or with chunking off until it closes.
    testsupport::NginxServer nginx(std::nullopt, R"(
    location /chunked/ { rewrite ^/chunked(/.*)$ $1 break; add_after_body /nothing; addition_types *; }
    location = /nothing { return 200 ""; }
    location /close/ {
        rewrite ^/close(/.*)$ $1 break; add_after_body /nothing; addition_types *; chunked_transfer_encoding off;
    }
)");
    const std::filesystem::path file = nginx.write("body.bin", "");
    std::filesystem::resize_file(file, kBody);
    // Read once before any fetch, so the file is in the page cache for every
    // client alike: else the first one measured pays for bringing it in.
    readThrough(file);
    const std::string base = "http://127.0.0.1:" + std::to_string(nginx.port());

    std::printf("A 1 GiB body from a local nginx over loopback (plain HTTP)\n");
    std::printf("%-8s %-17s %12s %14s\n", "body", "client", "MiB/s", "peak RSS MiB");
    for (const auto& [name, path] : {std::pair<const char*, std::string>{"fixed", "/body.bin"},
                                     std::pair<const char*, std::string>{"chunked", "/chunked/body.bin"},
                                     std::pair<const char*, std::string>{"close", "/close/body.bin"}}) {
        const std::string url = base + path;
        // The clients in turns, the best of each: a loaded machine slows
        // one round of one client, not all of them.
        Figure ours;
        Figure kept;
        Figure dropped;
        for (int round = 0; round < kRounds; ++round) {
            ours = benchsupport::better(ours, inChild([&] { return fetchWithOurs(url); }));
            kept = benchsupport::better(kept, inChild([&] { return fetchWithCurl(url, true); }));
            dropped = benchsupport::better(dropped, inChild([&] { return fetchWithCurl(url, false); }));
        }
        print(name, "quillon", ours);
        print(name, "libcurl, kept", kept);
        print(name, "libcurl, dropped", dropped);
        if (ours.seconds > 0 && kept.seconds > 0) {
            std::printf("%-8s %-17s %12.2f\n", name, "  ours / kept", kept.seconds / ours.seconds);
        }
    }
    curl_global_cleanup();
    return 0;
}
