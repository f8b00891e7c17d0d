#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace cmn
{
// Moving average of the last K equal-length rows. Row 0 of the history is the running sum of
// rows 1..K, each stored already scaled by 1/(K x n), so row 0 is the mean of the last K inputs
// divided by the row length n.
class FrameAverager
{
public:
    FrameAverager();

    // Allocates (only when the shape changes) and clears.
    void prepare(int numRows, int samplesPerRow);

    void add(const float* row);
    void addValue(float value);

    const float* getAverage() const noexcept { return history.getReadPointer(0); }
    int getRowLength() const noexcept { return history.getNumSamples(); }

private:
    juce::AudioBuffer<float> history;
    int nextRow = 1;
    juce::AudioBuffer<float> input;
};
}
