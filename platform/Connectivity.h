#pragma once

#include <functional>

struct ifaddrs;

namespace obx::platform
{
// First step of the reachability test: is any network interface up, not loopback, and holding
// an address? Tests install a double with setConnectivityQueryForTests.
bool isConnectedToNetwork();

using ConnectivityQuery = std::function<bool()>;
void setConnectivityQueryForTests(ConnectivityQuery query);

// The rule itself, over a getifaddrs list: an up, non-loopback interface with an IPv4 or IPv6
// address.
bool hasUsableInterface(const ifaddrs* interfaces);
}
