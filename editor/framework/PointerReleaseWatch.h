#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{
// While the editor draws through OpenGL, the context's swaps can read a button release off the
// shared display connection without waking the message loop, so a drag would seem to go on (and
// the host's gesture stay open) until the pointer moves again. While a drag is in progress this
// asks the window system whether a button is still down and, when none has been for two ticks,
// wakes the editor window's event loop so that it delivers the release. Message thread.
class PointerReleaseWatch : private juce::Timer
{
public:
    explicit PointerReleaseWatch(juce::Component& window);
    ~PointerReleaseWatch() override;

    void start();
    void stop();
    bool isWatching() const noexcept { return isTimerRunning(); }

    // One tick, for tests: the toolkit's drag state and the window system's button state.
    // Returns true when it woke the window.
    bool tick(bool toolkitDragging, bool buttonDown);

    static constexpr int intervalMs = 50;

private:
    void timerCallback() override;

    juce::Component& window;
    int releasedTicks = 0;
};
}
