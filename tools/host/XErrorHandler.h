#pragma once

namespace obx::host
{
// Installs an X error handler that reports and carries on. Without a window manager (Xvfb in CI)
// some requests of an editor window fail, and Xlib's default handler would end the process.
// Safe to call without a display and more than once (a plug-in's own toolkit may replace the
// handler while its editor opens, so call it again afterwards).
void installLenientXErrorHandler();

// Number of X errors the handler has seen.
int xErrorCount();
}
