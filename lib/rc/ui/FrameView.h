#pragma once

#include "macos/appkit/Color.h"
#include "macos/appkit/View.h"

#include <mutex>

namespace rc {

// The view that strokes a frame along its edges. Its properties copy their
// values under a lock, as atomic properties do; its frameWidth is the
// line's width, the view's own size is View's.
class FrameView final : public macos::View {
public:
    explicit FrameView(const macos::PointRect& frame);

    macos::Color frameColor() const;
    void setFrameColor(const macos::Color& color);
    double frameWidth() const;
    void setFrameWidth(double width);

    // Clears the view and strokes its rectangle: the line is centred on the
    // edge, so the inner half of its width shows.
    void drawRect(macos::GraphicsContext& context, const macos::PointRect& dirtyRect) override;

    // The colour as CoreGraphics takes it: its components in its colour
    // space.
    static macos::Color NSColorToCGColor(const macos::Color& color);

protected:
    void describeOwn(rapidjson::Value& out, rapidjson::Document::AllocatorType& allocator) const override;

private:
    mutable std::mutex _mutex;
    macos::Color _frameColor = macos::Color::yellow();
    double _frameWidth = 15.0;
};

}  // namespace rc
