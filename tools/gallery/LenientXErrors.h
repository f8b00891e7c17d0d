#pragma once

namespace obx::gallery
{
// Without a window manager (Xvfb) some window requests fail; report them and carry on instead of
// letting Xlib's default handler end the process. Call after the first window exists too.
void installLenientXErrorHandler();
}
