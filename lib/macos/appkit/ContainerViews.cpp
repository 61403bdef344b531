/*
 * Adds the visual-effect view's own settings to its description, writing both enumerations as
 * their integer values.
 */
#include "macos/appkit/ContainerViews.h"

namespace macos {

void VisualEffectView::describeOwn(rapidjson::Value& out, rapidjson::Document::AllocatorType& allocator) const {
    out.AddMember("blendingMode", static_cast<int>(_blendingMode), allocator);
    out.AddMember("state", static_cast<int>(_state), allocator);
    out.AddMember("material", _material, allocator);
}

}  // namespace macos
