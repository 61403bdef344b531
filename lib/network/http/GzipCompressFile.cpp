/*
 * Compresses a file block by block, so memory use does not grow with the file's size. Each block
 * read is fed to a GzipCompressStream until it is used up, and then the stream is finished. Once
 * both files are open, failures are gathered and reported together at the end.
 */
#include "network/http/Gzip.h"

#include <boost/filesystem/fstream.hpp>

#include <vector>

namespace compression {

bool GzipCompressFile(boost::filesystem::path input, boost::filesystem::path output) {
    // A file that cannot be read is not an empty file: nothing is written.
    boost::filesystem::ifstream in(input, std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        return false;
    }
    boost::filesystem::ofstream out(output, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out.is_open()) {
        return false;
    }
    GzipCompressStream stream;
    std::vector<char> inputBlock(GzipCompressStream::kBlockSize);
    std::vector<char> outputBlock(GzipCompressStream::kBlockSize);
    bool compressed = true;
    while (compressed) {
        in.read(inputBlock.data(), static_cast<std::streamsize>(inputBlock.size()));
        // A short last read sets the fail state too, yet its bytes count: 20000 bytes arrive as
        // 16384, then 3616, then 0.
        const auto read = static_cast<std::size_t>(in.gcount());
        if (read == 0) {
            break;
        }
        std::size_t offset = 0;
        // A step may stop with input left over when the output block fills, so the next one
        // resumes at offset.
        while (offset < read) {
            std::size_t consumed = 0;
            std::size_t produced = 0;
            if (!stream.Process(inputBlock.data() + offset, read - offset, consumed, outputBlock.data(),
                                outputBlock.size(), produced)) {
                compressed = false;
                break;
            }
            out.write(outputBlock.data(), static_cast<std::streamsize>(produced));
            offset += consumed;
        }
    }
    // A read error (not the end of the file) leaves the gzip stream short of
    // the file's content.
    const bool readWhole = compressed && !in.bad() && in.eof();
    bool pending = true;
    while (pending) {
        std::size_t produced = 0;
        pending = stream.Finish(outputBlock.data(), outputBlock.size(), produced);
        out.write(outputBlock.data(), static_cast<std::streamsize>(produced));
        // Finish also reports pending when zlib could make no progress, so a step without output
        // has to end the loop.
        if (produced == 0) {
            break;
        }
    }
    // Pushes out buffered bytes first, so a late write error still shows in fail().
    out.flush();
    return readWhole && !out.fail();
}

}  // namespace compression
