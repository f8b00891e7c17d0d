#pragma once

namespace obx::platform
{
// Window corner preference of the stand-alone window. Linux window managers decide this
// themselves, so it does nothing here.
enum class WindowCornerPreference
{
    square = 1,
    round = 2
};
inline void setWindowCornerPreference(void* /*nativeWindowHandle*/, WindowCornerPreference)
{}
}
