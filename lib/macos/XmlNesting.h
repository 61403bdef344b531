#pragma once

#include <cstddef>
#include <string>

namespace macos {

// How deep elements nest in an XML text, as far as the XML parser of Boost's
// property trees (rapidxml) would get: it recurses once per level, and so do
// building and destroying the tree, so a deep text would overflow the stack.
// The walk follows the parser's own rules for names, attributes, comments,
// CDATA sections, declarations and processing instructions, ends where the
// parser would stop with an error, and stops counting beyond `limit`. The
// text ends at its first zero byte, as it does for the parser.
std::size_t xmlNestingDepth(const std::string& xml, std::size_t limit);

}  // namespace macos
