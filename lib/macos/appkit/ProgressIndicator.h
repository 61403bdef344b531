#pragma once

#include "macos/appkit/View.h"

namespace macos {

// A bar that shows how far something has come (NSProgressIndicator).
class ProgressIndicator final : public View {
public:
    ProgressIndicator() : View("progress") {}

    double minValue() const { return _min; }
    void setMinValue(double value) { _min = value; }
    double maxValue() const { return _max; }
    void setMaxValue(double value) { _max = value; }
    double doubleValue() const { return _value; }
    void setDoubleValue(double value) { _value = value; }
    // How much of the bar is filled, 0 to 1.
    double fraction() const;

protected:
    void describeOwn(rapidjson::Value& out, rapidjson::Document::AllocatorType& allocator) const override;

private:
    double _min = 0;
    double _max = 100;
    double _value = 0;
};

}  // namespace macos
