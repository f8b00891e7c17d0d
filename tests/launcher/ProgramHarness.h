#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

typedef struct _XDisplay Display;

namespace obx::launcher::test
{
using namespace std::chrono_literals;

// A program started by a test: standard input from /dev/null, output and errors into a log, one
// further open descriptor (9) that it must not hand on, in a given folder and with extra
// environment variables.
struct StartOptions
{
    std::string program;           // path to execute
    std::vector<std::string> argv; // argv[0] included
    std::string workingFolder;
    std::map<std::string, std::string> environment;
    std::string logFile;
};

pid_t startProcess(const StartOptions& options);

// The exit code once the process has ended, or nothing when it still runs after the time-out.
std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds timeout);

bool isRunning(pid_t pid);

// Ends and reaps a process of ours that still runs (a child, or an orphan adopted by this
// subreaper once the launcher that started it has ended).
void endProcess(pid_t pid);

// What the launch target recorded about its start (see LaunchTarget.cpp).
struct LaunchReport
{
    pid_t pid = -1;
    std::string workingFolder;
    std::optional<std::string> probe;
    std::vector<std::string> arguments;
    std::vector<int> descriptors;
    std::vector<unsigned long> windows;
};

std::optional<LaunchReport> readLaunchReport(const std::string& folder);
std::optional<LaunchReport> waitForLaunchReport(const std::string& folder, std::chrono::milliseconds timeout);

// A test's own connection to the private X server, with what the checks need.
class XSession
{
public:
    using WindowId = unsigned long;

    XSession();
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    Display* display() const { return connection; }
    WindowId root() const;

    std::vector<WindowId> rootChildrenBottomToTop() const;
    std::optional<unsigned long> processOf(WindowId window) const;
    bool isViewable(WindowId window) const;
    bool isMapped(WindowId window) const;
    WindowId inputFocus() const;
    std::string title(WindowId window) const;
    // Size of the window as the server has it.
    std::pair<int, int> size(WindowId window) const;
    // 0xRRGGBB of one pixel of a viewable window.
    unsigned int pixel(WindowId window, int x, int y) const;

    // A mapped window over the whole screen.
    WindowId createCover();

    // The first viewable top-level window of the process, waiting for it.
    WindowId waitForViewableWindowOf(pid_t pid, std::chrono::milliseconds timeout) const;

    // What a window manager sends when the user closes a window.
    void sendDeleteWindow(WindowId window);

    void sync() const;

private:
    Display* connection = nullptr;
};

// The least of a window manager, on a test's connection: it announces itself the EWMH way, maps
// what clients map, and keeps a client stacking list in which every newly mapped window goes to
// the bottom, the reverse of the server's own stacking. It records raise and activation requests.
class FakeWindowManager
{
public:
    explicit FakeWindowManager(XSession& session);

    // Handles what has arrived so far.
    void handleRequests();

    std::vector<XSession::WindowId> raised;
    std::vector<XSession::WindowId> activated;
    std::vector<long> activationSources;

private:
    void publishClientList();

    XSession& session;
    std::vector<XSession::WindowId> bottomToTop;
};
}
