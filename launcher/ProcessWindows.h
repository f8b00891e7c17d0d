#pragma once

#include <sys/types.h>

typedef struct _XDisplay Display;

namespace obx::launcher
{
// The top-level windows of the X desktop, as far as the launcher needs them: find the topmost
// window of a process and bring it to the front. Uses a connection of its own.
class ProcessWindows
{
public:
    using WindowId = unsigned long;

    ProcessWindows();
    ~ProcessWindows();

    ProcessWindows(const ProcessWindows&) = delete;
    ProcessWindows& operator=(const ProcessWindows&) = delete;

    bool isConnected() const { return display != nullptr; }

    // The topmost top-level window whose _NET_WM_PID is the process, mapped or not; 0 when none.
    // Under a window manager its client stacking list is read, else the root's children.
    WindowId findProcessWindow(pid_t pid);

    // Raises the window without mapping it, asks a window manager to activate it, and gives it
    // the input focus when it is viewable.
    void bringToFront(WindowId window);

private:
    bool windowManagerPresent();

    Display* display = nullptr;
};
}
