#pragma once

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <vector>

namespace obx::test
{
// PNG bytes of an image, written by JUCE, with tEXt chunks whose keywords are the given texts
// (empty text after the NUL) placed ahead of the image data, or after its first IDAT chunk.
juce::MemoryBlock pngWithTextChunks(
    const juce::Image& image, const std::vector<std::string>& keywords, bool afterImageData = false);

// A film strip whose frame k is filled with frameColour(k), frames stacked top to bottom
// (vertical) or side by side, as PNG with "frame_w=N" and "frame_h=N" texts.
juce::Colour frameColour(int frame);
juce::MemoryBlock filmStripPng(int frameWidth, int frameHeight, int frames, bool vertical, bool withFrameText = true);

// The chunks of a PNG file: type and the offset just past its data (before the CRC).
struct PngChunk
{
    std::string type;
    size_t offset = 0;
    size_t dataEnd = 0;
};
std::vector<PngChunk> pngChunks(const juce::MemoryBlock& png);
}
