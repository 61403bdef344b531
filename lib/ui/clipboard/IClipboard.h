#pragma once

#include "common/helper/Delegate.h"
#include "ui/clipboard/IClipboardDelegate.h"

#include <cstdint>
#include <string>

namespace quillon::ui {

// The user interface's side of the shared clipboard: puts the technician's
// text on the general pasteboard and reports the user's copied text to its
// delegate, both only while synchronisation is on.
class IClipboard : public common::Delegate<IClipboardDelegate> {
public:
    ~IClipboard() override = default;

    // Ignored while synchronisation is off; never reported back.
    virtual void setTextToClipboard(const std::string& text) = 0;
    // The pasteboard's plain text; empty when it holds none.
    virtual std::string getTextFromClipboard() const = 0;
    virtual void enableClipboardSync(bool enable) = 0;
    // The pasteboard's change count.
    virtual std::int64_t getSequenceNumber() const = 0;
};

}  // namespace quillon::ui
