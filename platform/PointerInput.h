#pragma once

namespace obx::platform
{
// The window system's own view of the pointer, over a display connection of our own. The
// toolkit's connection can hold input that another thread's call read off the socket but nobody
// delivered yet (an OpenGL swap does that): these let the editor see and end such a wait.
// Message thread. Without a display both do nothing (false).

// Whether any pointer button is down now.
bool isAnyPointerButtonDown();

// Sends the window's owner a message it ignores. Its connection becomes readable, so its event
// loop wakes and delivers whatever it holds. False when there is no display or window.
bool wakeWindowEvents(void* nativeWindowHandle);
}
