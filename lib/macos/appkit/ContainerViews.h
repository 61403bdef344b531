#pragma once

#include "macos/appkit/View.h"

namespace macos {

// A scroll view (NSScrollView) around one document view, its subview.
class ScrollView final : public View {
public:
    ScrollView() : View("scroll") {}
};

// The window's background of a translucent material (NSVisualEffectView).
class VisualEffectView final : public View {
public:
    enum class BlendingMode { BehindWindow = 0, WithinWindow = 1 };
    enum class State { FollowsWindowActiveState = 0, Active = 1, Inactive = 2 };
    // NSVisualEffectMaterial's numbers: 0 appearance-based, 21 the
    // under-window background.
    static constexpr int kMaterialAppearanceBased = 0;
    static constexpr int kMaterialUnderWindowBackground = 21;

    VisualEffectView() : View("visualEffect") {}

    BlendingMode blendingMode() const { return _blendingMode; }
    void setBlendingMode(BlendingMode mode) { _blendingMode = mode; }
    State state() const { return _state; }
    void setState(State state) { _state = state; }
    int material() const { return _material; }
    void setMaterial(int material) { _material = material; }

protected:
    void describeOwn(rapidjson::Value& out, rapidjson::Document::AllocatorType& allocator) const override;

private:
    BlendingMode _blendingMode = BlendingMode::WithinWindow;
    State _state = State::FollowsWindowActiveState;
    int _material = kMaterialAppearanceBased;
};

}  // namespace macos
