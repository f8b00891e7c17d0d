#pragma once

#include <string>

namespace obx::launcher::test
{
// A private X server (Xvfb, 1280x1024x24) for this test process, started on first use, with
// DISPLAY pointed at it for this process and everything it starts, and X errors reported rather
// than fatal (windows of other processes may go away while a test looks at them). Stacking order and input
// focus are global to a server: on a server of their own the tests see only their own windows,
// whatever else runs at the same time. Call it before anything of JUCE opens the display. The
// first call's screen geometry holds for the server's life.
const std::string& ensureTestDisplay(const char* screenGeometry = "1280x1024x24");

// Ends the server (also done at exit).
void stopTestDisplay();
}
