#include "editor/MeterArt.h"

namespace cmn
{
namespace
{
// STAND-IN ART, drawn here only until the art generator's named blocks for the meter gradients
// and the fader thumbs exist; this function then goes and getMeterArt decodes those blocks with
// juce::ImageCache::getFromMemory.
juce::Image drawStandInMeterArt(MeterArt which)
{
    const juce::Colour low { 0xff426a02 }, middle { 0xff76a10d }, high { 0xffe1b736 };
    const auto gradient = [&](int w, int h, juce::Point<float> from, juce::Point<float> to) {
        juce::Image image(juce::Image::RGB, w, h, true);
        juce::Graphics g(image);
        juce::ColourGradient fill(low, from, high, to, false);
        fill.addColour(0.5, middle);
        g.setGradientFill(fill);
        g.fillAll();
        return image;
    };
    const auto thumb = [](int w, int h, bool horizontal) {
        juce::Image image(juce::Image::ARGB, w, h, true);
        juce::Graphics g(image);
        const auto body = juce::Rectangle<float>(0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h))
                              .reduced(horizontal ? w * 0.22f : w * 0.04f, horizontal ? h * 0.04f : h * 0.22f);
        g.setColour(juce::Colour(0xe0303438));
        g.fillRoundedRectangle(body, 5.0f);
        g.setColour(juce::Colour(0xff9aa0a6));
        g.drawRoundedRectangle(body.reduced(1.0f), 5.0f, 2.0f);
        g.setColour(juce::Colours::white);
        if (horizontal)
            g.fillRect(juce::Rectangle<float>(w * 0.5f - 1.5f, body.getY() + 4.0f, 3.0f, body.getHeight() - 8.0f));
        else
            g.fillRect(juce::Rectangle<float>(body.getX() + 4.0f, h * 0.5f - 1.5f, body.getWidth() - 8.0f, 3.0f));
        return image;
    };

    switch (which)
    {
        case MeterArt::horizontalGradient: return gradient(540, 14, { 0.0f, 0.0f }, { 540.0f, 0.0f });
        case MeterArt::verticalGradient: return gradient(14, 540, { 0.0f, 540.0f }, { 0.0f, 0.0f });
        case MeterArt::horizontalThumb: return thumb(63, 74, true);
        case MeterArt::verticalThumb: return thumb(94, 38, false);
    }
    return {};
}
}

juce::Image getMeterArt(MeterArt which)
{
    const juce::int64 hashCode = 0x6f62784d65746572LL + static_cast<juce::int64>(which);
    if (auto cached = juce::ImageCache::getFromHashCode(hashCode); cached.isValid())
        return cached;
    auto image = drawStandInMeterArt(which);
    juce::ImageCache::addImageToCache(image, hashCode);
    return image;
}
}
