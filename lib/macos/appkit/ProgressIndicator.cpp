/*
 * Works out the filled share of a progress bar and writes its range and value as JSON.
 */
#include "macos/appkit/ProgressIndicator.h"

#include <algorithm>

namespace macos {

// With a range of 0 to 100, 25 gives 0.25 and 130 gives 1. An empty or reversed range gives 0 and
// avoids dividing by zero.
double ProgressIndicator::fraction() const {
    if (_max <= _min) {
        return 0;
    }
    return std::clamp((_value - _min) / (_max - _min), 0.0, 1.0);
}

void ProgressIndicator::describeOwn(rapidjson::Value& out, rapidjson::Document::AllocatorType& allocator) const {
    out.AddMember("min", _min, allocator);
    out.AddMember("max", _max, allocator);
    out.AddMember("value", _value, allocator);
}

}  // namespace macos
