/*
 * Asks the X server for the pointer's button state and posts wake messages to windows, both over
 * one private display connection. Each call takes connectionLock before it fetches the connection,
 * which opens at the first call and closes when the static object is destroyed. Without a display
 * both calls answer false.
 */
#include "platform/PointerInput.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <mutex>

namespace obx::platform
{
namespace
{
struct Connection
{
    Display* display = nullptr;
    Atom wakeAtom = None;
    bool tried = false;

    ~Connection()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }
};

std::mutex connectionLock;

// Opened on first use: a plug-in that never shows its editor never connects.
Connection& connection()
{
    static Connection c;
    // The flag is set before the open, so a failed open is remembered and not repeated. Callers
    // must hold connectionLock, because these members have no protection of their own.
    if (! c.tried)
    {
        c.tried = true;
        c.display = XOpenDisplay(nullptr);
        if (c.display != nullptr)
            c.wakeAtom = XInternAtom(c.display, "_BREVANE_OBSIDIANOX_WAKE", False);
    }
    return c;
}
}

bool isAnyPointerButtonDown()
{
    const std::lock_guard<std::mutex> guard(connectionLock);
    auto& c = connection();
    if (c.display == nullptr)
        return false;
    Window root = None, child = None;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    // XQueryPointer also answers False when the pointer is on another screen than this root; that
    // counts as no button down.
    if (! XQueryPointer(c.display, DefaultRootWindow(c.display), &root, &child, &rootX, &rootY, &x, &y, &mask))
        return false;
    return (mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask)) != 0;
}

bool wakeWindowEvents(void* nativeWindowHandle)
{
    const std::lock_guard<std::mutex> guard(connectionLock);
    auto& c = connection();
    const auto window = static_cast<Window>(reinterpret_cast<uintptr_t>(nativeWindowHandle));
    if (c.display == nullptr || window == None)
        return false;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = c.wakeAtom;
    event.xclient.format = 32;
    // No event mask: the server hands the message to the client that made the window.
    const bool sent = XSendEvent(c.display, window, False, NoEventMask, &event) != 0;
    // Xlib buffers requests, so without the flush the message could wait here until some later
    // call sends the buffer.
    XFlush(c.display);
    return sent;
}
}
