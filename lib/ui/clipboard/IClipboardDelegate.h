#pragma once

#include <string>

namespace quillon::ui {

// Told of text the user put on the pasteboard while synchronisation is on.
class IClipboardDelegate {
public:
    virtual ~IClipboardDelegate() = default;
    virtual void onClipboardTextChanged(const std::string& text) = 0;
};

}  // namespace quillon::ui
