/*
 * Answers from the test override when one is set, else from the cached detection.
 */
#include "platform/TouchInput.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace obx::platform
{
namespace
{
std::optional<bool> touchOverride;

bool detectTouchInput()
{
    static const bool touch = [] {
        auto& desktop = juce::Desktop::getInstance();
        return desktop.getNumMouseSources() > 0 && desktop.getMouseSource(0)->isTouch();
    }();
    return touch;
}
}

bool isTouchInput()
{
    // value_or evaluates its argument first, so detection runs and is cached even under an
    // override.
    return touchOverride.value_or(detectTouchInput());
}

void overrideTouchInputForTests(std::optional<bool> touch)
{
    touchOverride = touch;
}
}
