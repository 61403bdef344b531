/*
 * Strokes a rectangle along the view's bounds in a stored colour and line width. Each accessor
 * locks the mutex for one value, and drawing and describing read through these accessors, so they
 * must not hold the lock themselves: it is not recursive. The setters only store, and a new value
 * shows at the next drawRect.
 */
#include "rc/ui/FrameView.h"

#include "macos/appkit/GraphicsContext.h"

namespace rc {

FrameView::FrameView(const macos::PointRect& frame) : macos::View("frame") { setFrameSize(frame.width, frame.height); }

macos::Color FrameView::frameColor() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _frameColor;
}

void FrameView::setFrameColor(const macos::Color& color) {
    std::lock_guard<std::mutex> lock(_mutex);
    _frameColor = color;
}

double FrameView::frameWidth() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _frameWidth;
}

void FrameView::setFrameWidth(double width) {
    std::lock_guard<std::mutex> lock(_mutex);
    _frameWidth = width;
}

macos::Color FrameView::NSColorToCGColor(const macos::Color& color) {
    return macos::Color::calibrated(color.red, color.green, color.blue, color.alpha);
}

void FrameView::drawRect(macos::GraphicsContext& context, const macos::PointRect& dirtyRect) {
    macos::View::drawRect(context, dirtyRect);
    // The qualifier matters: this class's own frameWidth() hides the view's and returns the line
    // width.
    const macos::PointRect bounds{0, 0, View::frameWidth(), View::frameHeight()};
    // Clearing first removes the earlier stroke, which would otherwise remain around a narrower
    // new one.
    context.clearRect(bounds);
    context.addRect(bounds);
    context.setStrokeColor(NSColorToCGColor(frameColor()));
    // With the default width of 15, the stroke reaches 7.5 points into the view.
    context.setLineWidth(frameWidth());
    context.strokePath();
    context.flush();
}

void FrameView::describeOwn(rapidjson::Value& out, rapidjson::Document::AllocatorType& allocator) const {
    // One copy is taken so that the four components belong to the same colour even if a setter
    // runs in between.
    const macos::Color color = frameColor();
    rapidjson::Value colour(rapidjson::kObjectType);
    colour.AddMember("red", color.red, allocator);
    colour.AddMember("green", color.green, allocator);
    colour.AddMember("blue", color.blue, allocator);
    colour.AddMember("alpha", color.alpha, allocator);
    out.AddMember("frameColor", colour, allocator);
    out.AddMember("frameWidth", frameWidth(), allocator);
}

}  // namespace rc
