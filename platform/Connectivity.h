#pragma once

#include <functional>

namespace obx::platform
{
// First step of the reachability test: is any network interface up, not loopback, and holding
// an address? Tests install a double with setConnectivityQueryForTests.
bool isConnectedToNetwork();

using ConnectivityQuery = std::function<bool()>;
void setConnectivityQueryForTests(ConnectivityQuery query);
}
