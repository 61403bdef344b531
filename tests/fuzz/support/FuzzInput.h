#pragma once

#include "support/TempDir.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Helpers shared by the fuzz targets.
namespace fuzzsupport {

// The input as text.
inline std::string text(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// The input cut at its zero bytes into at most `pieces` texts (the last one
// keeps any further zero bytes); fewer when the input has fewer.
std::vector<std::string> splitAtZero(const std::uint8_t* data, std::size_t size, std::size_t pieces);

// Whether a text may stand in an HTTP request line or header as it is: no
// blank, no control byte, nothing beyond ASCII.
bool fitsARequestLine(const std::string& text);

// Ends the run as a finding (libFuzzer takes the abort as a crash) when a
// property that must hold for every input does not.
void require(bool holds, const char* property);

// A folder for one fuzz process's files, on a memory file system when the
// machine has one, so that the synced rewrites of the code under test stay
// cheap. Removed at exit.
const testsupport::TempDir& scratch();

}  // namespace fuzzsupport
