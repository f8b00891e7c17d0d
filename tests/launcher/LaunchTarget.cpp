// A tiny X program that the launcher tests start in place of a real one. It records how it was
// started (arguments, descriptors, working folder, one environment variable) in
// "launch-report.txt" in its working folder, then shows windows the way OBX_TARGET_MODE asks:
//   window    one window, mapped and then lowered to the bottom of the stack
//   unmapped  one window that is never mapped, lowered to the bottom of the stack
//   pair      two windows, mapped one after the other
//   none      no window at all
// Each window gets _NET_WM_PID only once it is in its final state, so a launcher cannot find it
// half-made. The program then stays until it is ended (at most two minutes).

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
std::vector<int> openDescriptors()
{
    std::vector<int> descriptors;
    if (DIR* folder = ::opendir("/proc/self/fd"))
    {
        const int own = ::dirfd(folder);
        while (const dirent* entry = ::readdir(folder))
        {
            if (entry->d_name[0] == '.')
                continue;
            const int descriptor = std::atoi(entry->d_name);
            if (descriptor != own)
                descriptors.push_back(descriptor);
        }
        ::closedir(folder);
    }
    return descriptors;
}

std::string hex(const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text)
    {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

void waitForMap(Display* display, Window window)
{
    for (;;)
    {
        XEvent event;
        XWindowEvent(display, window, StructureNotifyMask, &event);
        if (event.type == MapNotify)
            return;
    }
}

Window makeWindow(Display* display, int x)
{
    const auto root = DefaultRootWindow(display);
    const auto window = XCreateSimpleWindow(display, root, x, 40, 200, 150, 0, 0, 0x3060a0);
    XStoreName(display, window, "obx launch target");
    XSelectInput(display, window, StructureNotifyMask);
    return window;
}

void markWithPid(Display* display, Window window)
{
    const unsigned long pid = static_cast<unsigned long>(::getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
        reinterpret_cast<const unsigned char*>(&pid), 1);
}
}

int main(int argc, char** argv)
{
    // Before anything of ours is opened.
    const auto descriptors = openDescriptors();

    const char* modeValue = std::getenv("OBX_TARGET_MODE");
    const std::string mode = modeValue != nullptr ? modeValue : "window";
    const char* probe = std::getenv("OBX_TARGET_PROBE");

    Display* display = nullptr;
    std::vector<Window> windows;
    if (mode != "none")
    {
        display = XOpenDisplay(nullptr);
        if (display == nullptr)
            return 3;
    }

    if (mode == "window" || mode == "unmapped")
    {
        const auto window = makeWindow(display, 40);
        if (mode == "window")
        {
            XMapWindow(display, window);
            waitForMap(display, window);
        }
        XLowerWindow(display, window);
        windows.push_back(window);
    }
    else if (mode == "pair")
    {
        const auto first = makeWindow(display, 40);
        const auto second = makeWindow(display, 300);
        for (const auto window : { first, second })
        {
            XMapWindow(display, window);
            waitForMap(display, window);
        }
        windows = { first, second };
    }

    for (const auto window : windows)
        markWithPid(display, window);
    if (display != nullptr)
        XSync(display, False);

    char cwd[4096] = {};
    if (::getcwd(cwd, sizeof cwd) == nullptr)
        cwd[0] = 0;

    // Written under another name and renamed, so a reader never sees half a report.
    if (FILE* report = std::fopen("launch-report.txt.part", "w"))
    {
        std::fprintf(report, "pid %d\n", static_cast<int>(::getpid()));
        std::fprintf(report, "cwd %s\n", hex(cwd).c_str());
        std::fprintf(report, "probe %s\n", probe != nullptr ? hex(probe).c_str() : "-");
        for (int i = 0; i < argc; ++i)
            std::fprintf(report, "arg %s\n", hex(argv[i]).c_str());
        for (const int descriptor : descriptors)
            std::fprintf(report, "fd %d\n", descriptor);
        for (const auto window : windows)
            std::fprintf(report, "window %lu\n", static_cast<unsigned long>(window));
        std::fclose(report);
        std::rename("launch-report.txt.part", "launch-report.txt");
    }

    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < end)
    {
        if (display == nullptr)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        pollfd connection { ConnectionNumber(display), POLLIN, 0 };
        ::poll(&connection, 1, 100);
        while (XPending(display) > 0)
        {
            XEvent event;
            XNextEvent(display, &event);
        }
    }
    return 0;
}
