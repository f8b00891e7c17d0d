#include "launcher/TestDisplay.h"

#include <X11/Xlib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace obx::launcher::test
{
namespace
{
pid_t serverPid = -1;
std::string displayName;

// JUCE installs no X error handler outside an application, and some of its requests fail on a
// bare server; Xlib's default handler would end the test.
int reportXError(Display* display, XErrorEvent* event)
{
    char text[256] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::fprintf(stderr, "X error ignored: %s (request %d)\n", text, event->request_code);
    return 0;
}

std::string readLine(int descriptor)
{
    std::string line;
    char c = 0;
    while (::read(descriptor, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}
}

const std::string& ensureTestDisplay(const char* screenGeometry)
{
    if (serverPid > 0)
        return displayName;

    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0)
    {
        // The server must not outlive a test process that crashed.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(pipeEnds[1], 3);
        const int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, 0);
        ::dup2(devNull, 1);
        ::dup2(devNull, 2);
        const char* const arguments[]
            = { "Xvfb", "-displayfd", "3", "-screen", "0", screenGeometry, "-nolisten", "tcp", "-noreset", nullptr };
        ::execvp("Xvfb", const_cast<char* const*>(arguments));
        ::_exit(127);
    }

    ::close(pipeEnds[1]);
    // Xvfb writes the display number once it accepts connections.
    const auto number = readLine(pipeEnds[0]);
    ::close(pipeEnds[0]);
    if (number.empty())
    {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        throw std::runtime_error("Xvfb did not start");
    }

    serverPid = pid;
    displayName = ":" + number;
    ::setenv("DISPLAY", displayName.c_str(), 1);
    XSetErrorHandler(reportXError);

    // A desktop session always has the window-manager protocol atoms; JUCE only looks them up, and
    // without them its windows would not take part in WM_DELETE_WINDOW.
    if (Display* display = XOpenDisplay(displayName.c_str()))
    {
        for (const char* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING",
                 "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
            XInternAtom(display, name, False);
        XCloseDisplay(display);
    }
    std::atexit(stopTestDisplay);
    return displayName;
}

void stopTestDisplay()
{
    if (serverPid <= 0)
        return;
    ::kill(serverPid, SIGTERM);
    ::waitpid(serverPid, nullptr, 0);
    serverPid = -1;
}
}
