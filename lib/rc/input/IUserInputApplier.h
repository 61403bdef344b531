#pragma once

#include "common/helper/Delegate.h"
#include "common/shapes/Rect.h"
#include "rc/datachannel/DataChannelMessages.h"
#include "rc/input/IUserInputApplierDelegate.h"

#include <cstdint>

namespace rc {

// Applies the technician's keyboard and mouse input to the Mac, within the
// shared rectangle. Data-channel messages arrive on the media library's
// thread; everything else comes from the main thread.
class IUserInputApplier : public common::Delegate<IUserInputApplierDelegate> {
public:
    enum class OSType : std::uint32_t { Undetermined = 0, Windows = 1, Mac = 2 };

    ~IUserInputApplier() override = default;

    // Starts the input server; false when it could not.
    virtual bool init(OSType local, OSType remote) = 0;
    // Releases what is pressed and stops the server.
    virtual void deInit() = 0;
    virtual bool isRunning() const = 0;
    virtual bool isRcPaused() const = 0;
    virtual void setScreenRect(const common::shapes::Rect& rect) = 0;
    virtual bool applyCtrlAltDel() = 0;
    virtual bool applyPasteEvent() = 0;
    // A console message that the application does not handle itself: its
    // verified root table.
    virtual void onDataChannelMessage(const datachannel::ConsoleMessage* message) = 0;
    virtual void pause() = 0;
    // `reset`: end every pause at once, however many came.
    virtual void resume(bool reset) = 0;
};

}  // namespace rc
