/*
 * Decides whether the machine has a usable network interface, by scanning the system's list or
 * asking an installed test query instead. A true result does not mean that any host can be
 * reached. A failed listing counts as not connected.
 */
#include "platform/Connectivity.h"

#include <ifaddrs.h>
#include <mutex>
#include <net/if.h>
#include <sys/socket.h>

namespace obx::platform
{
namespace
{
std::mutex queryLock;
ConnectivityQuery queryForTests;

bool queryInterfaces()
{
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0)
        return false;

    const bool connected = hasUsableInterface(interfaces);
    ::freeifaddrs(interfaces);
    return connected;
}
}

bool hasUsableInterface(const ifaddrs* interfaces)
{
    for (auto* entry = interfaces; entry != nullptr; entry = entry->ifa_next)
    {
        // getifaddrs can list an interface without an address, and sa_family cannot be read there.
        if (entry->ifa_addr == nullptr)
            continue;
        if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0)
            continue;

        const auto family = entry->ifa_addr->sa_family;
        if (family == AF_INET || family == AF_INET6)
            return true;
    }
    return false;
}

bool isConnectedToNetwork()
{
    ConnectivityQuery query;
    {
        const std::lock_guard<std::mutex> lock(queryLock);
        // The copy is called after the lock is released, so a query may itself install another.
        query = queryForTests;
    }
    return query ? query() : queryInterfaces();
}

void setConnectivityQueryForTests(ConnectivityQuery query)
{
    const std::lock_guard<std::mutex> lock(queryLock);
    queryForTests = std::move(query);
}
}
