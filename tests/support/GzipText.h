#pragma once

#include "network/http/Gzip.h"
#include "support/ByteBufferText.h"

#include <string>

namespace testsupport {

// The gzip form of a text, made by our own compressor.
inline std::string gzipOf(const std::string& text) {
    compression::GzipCompressStream stream;
    compression::ByteBuffer output;
    stream.Process(byteBufferOf(text), output);
    stream.Finish(output);
    return textOf(output);
}

}  // namespace testsupport
