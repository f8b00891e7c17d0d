#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace obx::test
{
// The pixels of a desktop component's window as the X server shows them, the OpenGL layer
// included, in physical pixels (opaque RGB). Empty when there is no window or no display.
juce::Image captureWindow(juce::Component& topLevel);

// Without a window manager (Xvfb) some window requests fail; let them fail quietly instead of
// letting the X error handler end the process. Call once the display is open (after creating a
// window); HarnessWindow does.
void installLenientXErrorHandler();

// Saves a capture as PNG (for looking at it by hand); false on failure.
bool savePng(const juce::Image& image, const juce::File& file);

// With OBX_SCREENSHOTS set to a folder, a PNG of the component goes there (to look at by eye): the
// window's own pixels when it is on the desktop (the OpenGL layer included), else a snapshot.
void saveScreenshot(juce::Component& c, const juce::String& name);
}
