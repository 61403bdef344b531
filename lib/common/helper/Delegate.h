#pragma once

#include <atomic>

namespace common {

// Holds one delegate pointer, not owned, read and exchanged atomically so a
// delegate may be set from one thread while another asks for it.
template <typename DelegateInterface>
class Delegate {
public:
    Delegate() = default;
    Delegate(const Delegate&) = delete;
    Delegate& operator=(const Delegate&) = delete;
    virtual ~Delegate() { _delegate.exchange(nullptr); }

    virtual bool hasDelegate() const { return _delegate.load() != nullptr; }
    virtual DelegateInterface* getDelegate() { return _delegate.load(); }
    virtual const DelegateInterface* getDelegate() const { return _delegate.load(); }
    virtual void setDelegate(DelegateInterface* delegate) { _delegate.exchange(delegate); }

private:
    std::atomic<DelegateInterface*> _delegate{nullptr};
};

}  // namespace common
