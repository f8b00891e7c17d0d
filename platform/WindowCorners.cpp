/*
 * Hands the window and its preference to the installed setter; while the stored function is empty,
 * the call does nothing.
 */
#include "platform/WindowCorners.h"

namespace obx::platform
{
namespace
{
WindowCornerSetter& setterOverride()
{
    static WindowCornerSetter setter;
    return setter;
}
}

void setWindowCornerPreference(void* nativeWindowHandle, WindowCornerPreference preference)
{
    if (auto& setter = setterOverride())
        setter(nativeWindowHandle, preference);
}

void setWindowCornerSetterForTests(WindowCornerSetter setter)
{
    setterOverride() = std::move(setter);
}
}
