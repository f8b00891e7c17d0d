/*
 * Installs an Xlib error handler that returns, so the process keeps running.
 */
#include "tools/gallery/LenientXErrors.h"

#include <X11/Xlib.h>

namespace obx::gallery
{
namespace
{
int ignoreError(Display*, XErrorEvent*)
{
    return 0;
}
}

void installLenientXErrorHandler()
{
    XSetErrorHandler(ignoreError);
}
}
