#include <gtest/gtest.h>

#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/Connectivity.h"

namespace
{
struct FakeInterface
{
    unsigned int flags;
    int family; // AF_UNSPEC: no address at all
};

// Builds a getifaddrs-shaped list from the given entries.
class FakeInterfaceList
{
public:
    explicit FakeInterfaceList(std::initializer_list<FakeInterface> interfaces)
        : entries(interfaces.size()), addresses(interfaces.size())
    {
        size_t index = 0;
        for (const auto& fake : interfaces)
        {
            auto& entry = entries[index];
            std::memset(&entry, 0, sizeof(entry));
            entry.ifa_flags = fake.flags;
            if (fake.family != AF_UNSPEC)
            {
                addresses[index].ss_family = static_cast<sa_family_t>(fake.family);
                entry.ifa_addr = reinterpret_cast<sockaddr*>(&addresses[index]);
            }
            if (index > 0)
                entries[index - 1].ifa_next = &entry;
            ++index;
        }
    }

    FakeInterfaceList(const FakeInterfaceList&) = delete;
    FakeInterfaceList& operator=(const FakeInterfaceList&) = delete;

    const ifaddrs* head() const { return entries.empty() ? nullptr : entries.data(); }

private:
    std::vector<ifaddrs> entries;
    std::vector<sockaddr_storage> addresses;
};
}

TEST(Connectivity, OnlyAnUpNonLoopbackInterfaceWithAnInternetAddressCounts)
{
    struct Case
    {
        const char* name;
        FakeInterfaceList list;
        bool connected;
    };
    const Case cases[] = {
        { "no interfaces", FakeInterfaceList({}), false },
        { "loopback only",
            FakeInterfaceList({ { IFF_UP | IFF_LOOPBACK, AF_INET }, { IFF_UP | IFF_LOOPBACK, AF_INET6 } }), false },
        { "down", FakeInterfaceList({ { 0, AF_INET } }), false },
        { "up without address", FakeInterfaceList({ { IFF_UP, AF_UNSPEC } }), false },
        { "up with link-layer address only", FakeInterfaceList({ { IFF_UP, AF_PACKET } }), false },
        { "up IPv4", FakeInterfaceList({ { IFF_UP | IFF_LOOPBACK, AF_INET }, { IFF_UP, AF_INET } }), true },
        { "up IPv6 after a down one", FakeInterfaceList({ { 0, AF_INET }, { IFF_UP | IFF_RUNNING, AF_INET6 } }), true },
    };

    for (const auto& c : cases)
        EXPECT_EQ(obx::platform::hasUsableInterface(c.list.head()), c.connected) << c.name;
}

TEST(Connectivity, TestDoubleReplacesTheQueryUntilCleared)
{
    int calls = 0;
    obx::platform::setConnectivityQueryForTests([&calls] {
        ++calls;
        return true;
    });
    EXPECT_TRUE(obx::platform::isConnectedToNetwork());
    obx::platform::setConnectivityQueryForTests([&calls] {
        ++calls;
        return false;
    });
    EXPECT_FALSE(obx::platform::isConnectedToNetwork());
    EXPECT_EQ(calls, 2);
    obx::platform::setConnectivityQueryForTests(nullptr);
}
