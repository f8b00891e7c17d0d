/*
 * Counts X errors in an atomic that xErrorCount reads, and returns from the handler so that the
 * process goes on.
 */
#include "tools/host/XErrorHandler.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>

namespace obx::host
{
namespace
{
std::atomic<int> errorCount { 0 };

int lenientHandler(Display* display, XErrorEvent* event)
{
    // fetch_add returns the old count, so only the first ten errors are printed.
    if (errorCount.fetch_add(1) < 10)
    {
        char text[256] = {};
        XGetErrorText(display, event->error_code, text, sizeof text);
        std::fprintf(stderr, "X error ignored: %s (request %d.%d)\n", text, event->request_code, event->minor_code);
    }
    return 0;
}
}

void installLenientXErrorHandler()
{
    XSetErrorHandler(lenientHandler);
}

int xErrorCount()
{
    return errorCount.load();
}
}
