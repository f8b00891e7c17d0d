#pragma once

#include <optional>

namespace obx::platform
{
// Whether the desktop's first pointer source is a touch screen; decided once per process. Tests
// override it to reach the touch paths. Message thread.
bool isTouchInput();
void overrideTouchInputForTests(std::optional<bool> touch);
}
