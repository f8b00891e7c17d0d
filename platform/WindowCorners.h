#pragma once

#include <functional>

namespace obx::platform
{
// Window corner preference of the stand-alone window. Linux window managers decide this
// themselves, so the real setter does nothing here; tests install a recorder.
enum class WindowCornerPreference
{
    square = 1,
    round = 2
};

void setWindowCornerPreference(void* nativeWindowHandle, WindowCornerPreference preference);

using WindowCornerSetter = std::function<void(void*, WindowCornerPreference)>;
// Replaces the setter (pass nullptr to restore the real one). Message thread.
void setWindowCornerSetterForTests(WindowCornerSetter setter);

// Whether the desktop draws its own rounded window outline (a Windows 11 feature); never here.
constexpr bool desktopRoundsWindowCorners() noexcept
{
    return false;
}
}
