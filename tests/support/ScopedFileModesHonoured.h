#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {

// While it lives, the calling thread (the test's, as root) is held to file
// modes as any user is: its effective capabilities to override them
// (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) are set aside, and given back when
// it goes. A file of mode 0000 cannot be opened on this thread meanwhile.
class ScopedFileModesHonoured {
public:
    ScopedFileModesHonoured() {
        _ok = ::syscall(SYS_capget, &_header, _saved) == 0;
        if (!_ok) {
            return;
        }
        __user_cap_data_struct reduced[2] = {_saved[0], _saved[1]};
        const unsigned mask = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
        reduced[0].effective &= ~mask;
        _ok = ::syscall(SYS_capset, &_header, reduced) == 0;
    }
    ~ScopedFileModesHonoured() {
        if (_ok) {
            ::syscall(SYS_capset, &_header, _saved);
        }
    }
    ScopedFileModesHonoured(const ScopedFileModesHonoured&) = delete;
    ScopedFileModesHonoured& operator=(const ScopedFileModesHonoured&) = delete;

    bool active() const { return _ok; }

private:
    __user_cap_header_struct _header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct _saved[2] = {};
    bool _ok = false;
};

}  // namespace testsupport
