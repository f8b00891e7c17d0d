#pragma once

#include <juce_core/juce_core.h>

namespace obx::platform
{
// Writes the bytes to a temporary file next to target, flushes it to disk, checks its size and
// then renames it over target. On any failure target is left exactly as it was and false is
// returned; the temporary file is removed.
bool replaceFileAtomically(const juce::File& target, const void* data, size_t numBytes);
bool replaceFileAtomically(const juce::File& target, const juce::String& utf8Text);
}
