#pragma once

#include <net/if.h>

#include <cstdlib>
#include <set>
#include <string>

namespace qvtest {

// Only inside a private network namespace whose single interface is loopback may a broadcast go
// out or a fixed port be bound; tests/comm/run_in_private_netns.sh creates one and says so.
inline bool insidePrivateLoopbackNamespace() {
    if (std::getenv("QV_PRIVATE_NETNS") == nullptr) return false;
    // Asked of the kernel for this process's own namespace (sysfs may show another one).
    std::set<std::string> interfaces;
    if (struct if_nameindex* names = if_nameindex()) {
        for (auto* name = names; name->if_index != 0; ++name) interfaces.insert(name->if_name);
        if_freenameindex(names);
    }
    return interfaces == std::set<std::string>{"lo"};
}

}  // namespace qvtest
