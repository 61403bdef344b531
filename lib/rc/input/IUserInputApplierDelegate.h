#pragma once

namespace rc {

// The remote-control application, as the input applier reaches it.
class IUserInputApplierDelegate {
public:
    virtual ~IUserInputApplierDelegate() = default;

    virtual void onUserInputApplierRequestCtrlAltDel() const = 0;
    // The local user is, or no longer is, using the input while the
    // technician does.
    virtual void onCustomerControllingAction(bool inProgress) const = 0;
};

}  // namespace rc
