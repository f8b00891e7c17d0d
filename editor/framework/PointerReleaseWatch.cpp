#include "editor/framework/PointerReleaseWatch.h"

#include "platform/PointerInput.h"

namespace cmn
{
PointerReleaseWatch::PointerReleaseWatch(juce::Component& windowToWake) : window(windowToWake)
{}

PointerReleaseWatch::~PointerReleaseWatch()
{
    stopTimer();
}

void PointerReleaseWatch::start()
{
    releasedTicks = 0;
    startTimer(intervalMs);
}

void PointerReleaseWatch::stop()
{
    stopTimer();
}

void PointerReleaseWatch::timerCallback()
{
    const bool dragging = juce::Desktop::getInstance().getNumDraggingMouseSources() > 0;
    // The window system is asked only during drags: one round trip a tick then.
    tick(dragging, dragging && obx::platform::isAnyPointerButtonDown());
}

bool PointerReleaseWatch::tick(bool toolkitDragging, bool buttonDown)
{
    if (! toolkitDragging || buttonDown)
    {
        releasedTicks = 0;
        return false;
    }
    // Two ticks: a release on its way is not stuck yet.
    if (++releasedTicks < 2)
        return false;
    releasedTicks = 0;
    auto* peer = window.getPeer();
    return peer != nullptr && obx::platform::wakeWindowEvents(peer->getNativeHandle());
}
}
