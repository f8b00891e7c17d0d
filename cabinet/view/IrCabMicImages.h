#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <memory>

namespace ircab
{
// The pictures every cabinet view draws: the microphone strip (one frame of 134 rows per
// microphone key) and the speaker. Decoded once and shared by all views of the process; freed
// with the last holder.
class IrCabMicImages
{
public:
    static constexpr int frameHeight = 134;
    static constexpr int numKeys = 17;

    // Any thread.
    static std::shared_ptr<IrCabMicImages> getSharedInstance();

    IrCabMicImages(const IrCabMicImages&) = delete;
    IrCabMicImages& operator=(const IrCabMicImages&) = delete;

    const juce::Image& getSpeakerPicture() const { return speaker; }
    // The strip's width is every frame's width.
    int getStripWidth() const { return micStrip.getWidth(); }
    // The picture of one microphone key; invalid for a key outside 0 .. 16 or a missing strip.
    juce::Image getFrame(int key) const;

private:
    IrCabMicImages();

    juce::Image micStrip;
    juce::Image speaker;
    std::array<juce::Image, numKeys> frames;
};
} // namespace ircab
