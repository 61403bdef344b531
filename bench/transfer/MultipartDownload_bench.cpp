// One payload of 1 GiB downloaded by our file transfer from the scripted
// stream peer twice in the same run: as a plain body, and as the file part
// of a multipart/form-data message, which the parser takes apart as it
// arrives (its peak memory stays flat), the network loop polled every 10 ms.
//
//     multipart_download_bench [payload size in MiB, 1024 unless given] [poll interval in ms, 10]
#include "TransferBench.h"

#include "support/StreamPeer.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv) {
    const std::uint64_t size = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024) << 20;
    if (argc > 2) {
        transferbench::pollIntervalMs = std::atoi(argv[2]);
    }
    const std::string before =
        "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"payload.bin\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n";
    const std::string after = "\r\n--XyZ--\r\n";
    const std::string plainHead = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
    const std::string multipartHead = "HTTP/1.1 200 OK\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n"
                                      "Content-Length: " +
                                      std::to_string(before.size() + size + after.size()) + "\r\n\r\n";
    // The first connection gets the plain body, the second the message.
    testsupport::StreamPeer peer({"head", "text:" + plainHead, "send:" + std::to_string(size), "close", "next", "head",
                                  "text:" + multipartHead + before, "send:" + std::to_string(size), "text:" + after,
                                  "close"});
    testsupport::TempDir folder;
    const std::string url = "http://127.0.0.1:" + std::to_string(peer.port()) + "/payload";
    const std::string target = folder.file("download.bin");
    const std::string label = std::to_string(size >> 20) + " MiB";

    transferbench::printHeader("A payload from the scripted stream peer, plain and as a multipart file part");
    transferbench::print(label, "plain", "quillon, plain body", size, transferbench::inChild([&] {
                             return transferbench::transferWithOurs(url, "", target, 200);
                         }));
    const bool plainWhole = std::filesystem::exists(target) && std::filesystem::file_size(target) == size;
    std::filesystem::remove(target);
    transferbench::print(label, "plain", "quillon, multipart file part", size, transferbench::inChild([&] {
                             return transferbench::transferWithOurs(url, "", target, 200);
                         }));
    const bool multipartWhole = std::filesystem::exists(target) && std::filesystem::file_size(target) == size;
    std::filesystem::remove(target);
    if (!plainWhole || !multipartWhole) {
        std::printf("a download file did not hold the payload\n");
        return 1;
    }
    return 0;
}
