#include "launcher/ProcessWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <optional>
#include <vector>

namespace obx::launcher
{
namespace
{
// Windows can vanish between listing and reading them; such errors must not end the program.
// Xlib's handler is process-wide, so the previous one comes back afterwards.
class ScopedXErrorTrap
{
public:
    explicit ScopedXErrorTrap(Display* displayToSync) : display(displayToSync), previous(XSetErrorHandler(ignoreError))
    {}

    ~ScopedXErrorTrap()
    {
        XSync(display, False);
        XSetErrorHandler(previous);
    }

    ScopedXErrorTrap(const ScopedXErrorTrap&) = delete;
    ScopedXErrorTrap& operator=(const ScopedXErrorTrap&) = delete;

private:
    static int ignoreError(Display*, XErrorEvent*) { return 0; }

    Display* display;
    XErrorHandler previous;
};

// Reads a 32-bit list property (windows, cardinals); Xlib hands such items over as longs.
std::optional<std::vector<unsigned long>> readLongs(Display* display, Window window, Atom property, Atom type)
{
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;

    if (XGetWindowProperty(
            display, window, property, 0, 1L << 16, False, type, &actualType, &actualFormat, &count, &remaining, &data)
        != Success)
        return std::nullopt;

    std::optional<std::vector<unsigned long>> values;
    if (actualType == type && actualFormat == 32 && data != nullptr)
    {
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        values.emplace(items, items + count);
    }
    if (data != nullptr)
        XFree(data);
    return values;
}

std::optional<unsigned long> readLong(Display* display, Window window, Atom property, Atom type)
{
    const auto values = readLongs(display, window, property, type);
    if (! values || values->empty())
        return std::nullopt;
    return values->front();
}
}

ProcessWindows::ProcessWindows() : display(XOpenDisplay(nullptr))
{}

ProcessWindows::~ProcessWindows()
{
    if (display != nullptr)
        XCloseDisplay(display);
}

bool ProcessWindows::windowManagerPresent()
{
    // The EWMH check: the root names a window that names itself, so a stale property left by a
    // window manager that has ended does not count.
    const auto checkAtom = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const auto check = readLong(display, DefaultRootWindow(display), checkAtom, XA_WINDOW);
    if (! check || *check == None)
        return false;
    const auto self = readLong(display, *check, checkAtom, XA_WINDOW);
    return self && *self == *check;
}

ProcessWindows::WindowId ProcessWindows::findProcessWindow(pid_t pid)
{
    if (display == nullptr)
        return 0;

    ScopedXErrorTrap trap(display);
    const auto root = DefaultRootWindow(display);

    // Both lists run from the bottom of the stack to its top.
    std::vector<Window> bottomToTop;
    if (windowManagerPresent())
    {
        const auto stacking = XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False);
        if (auto clients = readLongs(display, root, stacking, XA_WINDOW))
            bottomToTop.assign(clients->begin(), clients->end());
    }
    if (bottomToTop.empty())
    {
        Window rootReturn = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) != 0 && children != nullptr)
        {
            bottomToTop.assign(children, children + count);
            XFree(children);
        }
    }

    const auto pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    for (auto window = bottomToTop.rbegin(); window != bottomToTop.rend(); ++window)
    {
        const auto windowPid = readLong(display, *window, pidAtom, XA_CARDINAL);
        if (windowPid && *windowPid == static_cast<unsigned long>(pid))
            return *window;
    }
    return 0;
}

void ProcessWindows::bringToFront(WindowId window)
{
    if (display == nullptr || window == 0)
        return;

    ScopedXErrorTrap trap(display);
    XRaiseWindow(display, window);

    if (windowManagerPresent())
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        // Source 2: the request carries out the user's own action of starting the program.
        event.xclient.data.l[0] = 2;
        event.xclient.data.l[1] = CurrentTime;
        event.xclient.data.l[2] = None;
        XSendEvent(
            display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    }

    // Focus on a window that is not viewable is an error; a hidden window is raised only.
    XWindowAttributes attributes {};
    if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable)
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
}
}
