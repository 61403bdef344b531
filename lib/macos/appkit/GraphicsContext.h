#pragma once

#include "macos/Displays.h"
#include "macos/appkit/Color.h"

#include <string>
#include <vector>

namespace macos {

// The current graphics context of a view's drawing (CGContext). Headless, it
// draws nothing: it keeps every stroke and clear, so tests read back what a
// view drew.
class GraphicsContext {
public:
    struct Operation {
        std::string kind;  // "clear" or "stroke"
        std::vector<PointRect> rects;
        Color color;
        double lineWidth = 0;
    };

    void clearRect(const PointRect& rect) { _operations.push_back(Operation{"clear", {rect}, Color(), 0}); }
    void addRect(const PointRect& rect) { _path.push_back(rect); }
    void setStrokeColor(const Color& color) { _strokeColor = color; }
    void setLineWidth(double width) { _lineWidth = width; }
    // Strokes the path and begins a new one.
    void strokePath() {
        _operations.push_back(Operation{"stroke", _path, _strokeColor, _lineWidth});
        _path.clear();
    }
    void flush() { ++_flushes; }

    const std::vector<Operation>& operations() const { return _operations; }
    int flushes() const { return _flushes; }

private:
    std::vector<Operation> _operations;
    std::vector<PointRect> _path;
    Color _strokeColor;
    double _lineWidth = 1.0;
    int _flushes = 0;
};

}  // namespace macos
