#pragma once

namespace common::util {

// The program's version as crash reports and metric records carry it.
constexpr const char* kProgramVersion = "1.0.0.1";

}  // namespace common::util
