#pragma once

#include <rapidjson/fwd.h>

namespace persistence {

// The allocator of every document the framework builds or parses. A type
// with its own ToJSON receives the one of the document it writes into.
using JsonAllocator = rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>;

}  // namespace persistence
