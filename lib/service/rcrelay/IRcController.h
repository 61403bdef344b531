#pragma once

namespace quillon::service {

// The relay from the session to the remote-control component.
class IRcController {
public:
    virtual ~IRcController() = default;

    // The secure attention sequence; this platform has none (false).
    virtual bool invokeCtrlAltDel() const = 0;
};

}  // namespace quillon::service
