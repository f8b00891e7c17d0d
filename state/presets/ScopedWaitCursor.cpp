/*
 * Counts the live guards in one plain integer: going from 0 to 1 shows the cursor, from 1 to 0
 * hides it.
 */
#include "state/presets/ScopedWaitCursor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{
namespace
{
int busyCount = 0;
}

ScopedWaitCursor::ScopedWaitCursor()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (busyCount++ == 0)
        juce::MouseCursor::showWaitCursor();
}

ScopedWaitCursor::~ScopedWaitCursor()
{
    if (--busyCount == 0)
        juce::MouseCursor::hideWaitCursor();
}

int ScopedWaitCursor::getBusyCount() noexcept
{
    return busyCount;
}
}
