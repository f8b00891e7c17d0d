/*
 * Averages over a ring of rows in constant time per row: each new row replaces the oldest, and the
 * sum in row 0 changes by their difference. Changing the shape goes through prepare, which also
 * forgets the past input.
 */
#include "look/FrameAverager.h"

namespace cmn
{
FrameAverager::FrameAverager() : history(6, 1), input(1, 1)
{
    history.clear();
    input.clear();
}

void FrameAverager::prepare(int numRows, int samplesPerRow)
{
    numRows = juce::jmax(2, numRows);
    samplesPerRow = juce::jmax(1, samplesPerRow);
    if (history.getNumChannels() != numRows || history.getNumSamples() != samplesPerRow)
        history.setSize(numRows, samplesPerRow);
    history.clear();
    nextRow = 1;
    input.clear();
}

void FrameAverager::add(const float* row)
{
    const int rows = history.getNumChannels() - 1;
    const int length = history.getNumSamples();
    const float scale = 1.0f / static_cast<float>(rows * length);

    auto* sum = history.getWritePointer(0);
    auto* slot = history.getWritePointer(nextRow);
    // The old row must leave the sum before it is overwritten. Cleared slots subtract zero, so
    // with five one-sample rows a first input of 10 averages 2.
    juce::FloatVectorOperations::subtract(sum, slot, length);
    juce::FloatVectorOperations::multiply(slot, row, scale, length);
    juce::FloatVectorOperations::add(sum, slot, length);

    nextRow = nextRow >= rows ? 1 : nextRow + 1;
}

void FrameAverager::addValue(float value)
{
    input.setSample(0, 0, value);
    add(input.getReadPointer(0));
}
}
