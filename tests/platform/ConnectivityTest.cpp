/*
 * Tests the connectivity query at three levels: the decision on an interface list, the replaceable
 * query behind isConnectedToNetwork, and the real query against the kernel. The first uses
 * hand-built getifaddrs lists, the second counting lambdas. The third forks a child that enters
 * its own network namespace, changes interfaces step by step and sends its answers back through a
 * pipe as text. The parent parses that text and does all the checking, so the test process never
 * changes its own network.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_tun.h>
#include <map>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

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
        // Both vectors already have their final size. The entries are linked by address, so
        // growing a vector here would move elements and leave dangling links.
        size_t index = 0;
        for (const auto& fake : interfaces)
        {
            auto& entry = entries[index];
            // Zeroing leaves ifa_next null, which ends the list at the last entry, and ifa_addr
            // null, which is how getifaddrs shows an interface without an address.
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

    // A copy's links would still point into the source's vectors. The table of cases can hold
    // lists by value because each one is constructed in place.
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
    // The false rows each lack something: the "down" row has an AF_INET address but flags 0, and
    // "up without address" has IFF_UP but a null ifa_addr. Both true rows put an unusable entry
    // first, so a query that judged only the head of the list would fail them.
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
    // Both lambdas share the counter, so 2 means that each question reached the current double
    // exactly once and no answer was cached.
    EXPECT_EQ(calls, 2);
    // The installed lambda refers to a local variable, so it has to be removed before the test
    // returns.
    obx::platform::setConnectivityQueryForTests(nullptr);
}

namespace
{
bool setInterfaceUp(int control, const char* name)
{
    // Zero-initialised, and at most IFNAMSIZ - 1 characters are copied, so the name stays
    // NUL-terminated even when it is cut.
    ifreq request {};
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    // SIOCSIFFLAGS takes the whole flag word, so the current flags are read first and IFF_UP is
    // added to them; sending IFF_UP alone would ask for the others to be cleared.
    if (::ioctl(control, SIOCGIFFLAGS, &request) != 0)
        return false;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    return ::ioctl(control, SIOCSIFFLAGS, &request) == 0;
}

bool setInterfaceAddress(int control, const char* name, const char* address)
{
    ifreq request {};
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    sockaddr_in ipv4 {};
    ipv4.sin_family = AF_INET;
    // inet_pton returns 0 for malformed text and -1 for an unknown family, so only 1 is success.
    if (::inet_pton(AF_INET, address, &ipv4.sin_addr) != 1)
        return false;
    std::memcpy(&request.ifr_addr, &ipv4, sizeof(ipv4));
    return ::ioctl(control, SIOCSIFADDR, &request) == 0;
}

// Whether an up interface holds an IPv4 address (the loopback counts here).
bool anyUpInterfaceWithAddress()
{
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0)
        return false;
    bool found = false;
    // ifa_addr is tested before its family is read, because it may be null. An interface appears
    // once per address, so the whole list is searched.
    for (auto* entry = interfaces; entry != nullptr; entry = entry->ifa_next)
        found = found
                || (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET && (entry->ifa_flags & IFF_UP));
    ::freeifaddrs(interfaces);
    return found;
}

// Runs in a child process: moves into a network namespace of its own, which starts with nothing
// but a loopback interface that is down, and asks the real query at each step while the
// interfaces are set up. One line per step: its name and the answer (or "unavailable").
std::string queryStepsInOwnNetworkNamespace()
{
    std::string report;
    auto step = [&report](const char* name, bool value) { report += std::string(name) + (value ? " 1\n" : " 0\n"); };
    // A network namespace alone needs privileges. The second attempt adds a user namespace, in
    // which the process gains them; that call requires a single-threaded process, which a freshly
    // forked child is.
    if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return "namespace unavailable\n";

    step("loopback down", obx::platform::isConnectedToNetwork());
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Returning here leaves out the later steps, so the parent finds no answers for them and the
    // test fails; only a missing namespace or tunnel leads to a skip.
    if (control < 0 || ! setInterfaceUp(control, "lo"))
        return report + "loopback unavailable\n";
    step("loopback up has an address", anyUpInterfaceWithAddress());
    step("loopback up", obx::platform::isConnectedToNetwork());
    obx::platform::setConnectivityQueryForTests([] { return true; });
    step("double", obx::platform::isConnectedToNetwork());
    obx::platform::setConnectivityQueryForTests(nullptr);
    step("double cleared", obx::platform::isConnectedToNetwork());

    // A tunnel device is an interface of the namespace's own that needs no other end.
    const int tunnel = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    ifreq request {};
    std::strncpy(request.ifr_name, "obx0", IFNAMSIZ - 1);
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    // The device lasts only while its descriptor is open, so the descriptor is left open until the
    // child exits. The address is set before the interface comes up, which makes the up flag the
    // only difference between the last two steps.
    if (tunnel < 0 || ::ioctl(tunnel, TUNSETIFF, &request) != 0 || ! setInterfaceAddress(control, "obx0", "10.11.12.1"))
        return report + "tunnel unavailable\n";
    step("tunnel down with address", obx::platform::isConnectedToNetwork());
    if (! setInterfaceUp(control, "obx0"))
        return report + "tunnel unavailable\n";
    step("tunnel up with address", obx::platform::isConnectedToNetwork());
    return report;
}
}

TEST(Connectivity, RealQueryInANetworkOfItsOwn)
{
    int channel[2];
    ASSERT_EQ(::pipe2(channel, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ::close(channel[0]);
        const std::string report = queryStepsInOwnNetworkNamespace();
        // The report is a few short lines, well within a pipe's capacity, so one write can finish
        // before the parent reads. _exit then keeps the child from running the test program's exit
        // handlers or flushing its copied output buffers.
        const bool written = ::write(channel[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(channel[1]);
    std::string report;
    char buffer[256];
    // Reads until 0, which arrives only when every write end is closed; that is why the parent
    // closes its own copy first. An interrupted read is retried, and other errors end the loop.
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof(buffer))) != 0;)
        if (n > 0)
            report.append(buffer, static_cast<size_t>(n));
        else if (errno != EINTR)
            break;
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;

    if (report.find("namespace unavailable") != std::string::npos)
        GTEST_SKIP() << "this system gives no network namespace to an unprivileged process";

    // A step that never ran has no entry, and operator[] then yields an empty string, which equals
    // neither "0" nor "1" and fails its check.
    std::map<std::string, std::string> answers;
    std::istringstream lines(report);
    // Step names contain spaces, so the line is split at the last one: "loopback up 0" becomes key
    // "loopback up" and value "0".
    for (std::string line; std::getline(lines, line);)
        if (const auto space = line.rfind(' '); space != std::string::npos)
            answers[line.substr(0, space)] = line.substr(space + 1);

    // Only a loopback interface: not connected, though it is up and holds an address.
    EXPECT_EQ(answers["loopback down"], "0") << report;
    EXPECT_EQ(answers["loopback up has an address"], "1") << report;
    EXPECT_EQ(answers["loopback up"], "0") << report;
    // The double answers while set; cleared, the real query answers again.
    EXPECT_EQ(answers["double"], "1") << report;
    EXPECT_EQ(answers["double cleared"], "0") << report;
    // Skips only after the loopback checks, so a failure among them is still recorded.
    if (report.find("tunnel unavailable") != std::string::npos)
        GTEST_SKIP() << "no tunnel device for this user; the loopback steps passed";
    // An interface of its own: connected once it is up and holds an address.
    EXPECT_EQ(answers["tunnel down with address"], "0") << report;
    EXPECT_EQ(answers["tunnel up with address"], "1") << report;
}
