// File modes that bind root as they bind an operator, for a test's thread.
#pragma once

#ifdef __linux__
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

// Root opens any file whatever its mode. Without the capabilities that allow it,
// the mode counts for root as it does for an operator's account: for the calling
// thread, until the end of the scope.
class TModesBindRoot {
public:
    TModesBindRoot() {
#ifdef __linux__
        if (syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        active_ = syscall(SYS_capset, &header_, reduced) == 0;
#endif
    }
    ~TModesBindRoot() {
#ifdef __linux__
        if (active_) syscall(SYS_capset, &header_, saved_);
#endif
    }
    TModesBindRoot(const TModesBindRoot&) = delete;
    TModesBindRoot& operator=(const TModesBindRoot&) = delete;

private:
#ifdef __linux__
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
#endif
    bool active_ = false;
};
