#include "editor/framework/CompactViewPictures.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace cmn::compactview
{
namespace
{
// Drawn stand-ins until the photographed pictures join the embedded art; cached under fixed keys
// so each is made once.
juce::Image cached(juce::int64 key, const std::function<juce::Image()>& make)
{
    auto image = juce::ImageCache::getFromHashCode(key);
    if (! image.isValid())
    {
        image = make();
        juce::ImageCache::addImageToCache(image, key);
    }
    return image;
}

constexpr juce::int64 keyBase = 0x0b5c0e0000000000;

juce::Image drawBackground()
{
    juce::Image image(juce::Image::RGB, 2660, 605, true);
    juce::Graphics g(image);
    g.setGradientFill(
        juce::ColourGradient(juce::Colour(0xff2b2f33), 0.0f, 0.0f, juce::Colour(0xff16191c), 0.0f, 605.0f, false));
    g.fillAll();
    // Meter and fader wells at both ends, the content field in the middle.
    g.setColour(juce::Colour(0xff0e1012));
    for (const auto x : { 40, 2440 })
        g.fillRoundedRectangle(juce::Rectangle<float>(static_cast<float>(x), 60.0f, 180.0f, 480.0f), 12.0f);
    g.setColour(juce::Colour(0xff202428));
    g.fillRoundedRectangle(juce::Rectangle<float>(274.0f, 40.0f, 2104.0f, 501.0f), 16.0f);
    g.setColour(juce::Colour(0xff3a4047));
    g.drawRoundedRectangle(juce::Rectangle<float>(274.0f, 40.0f, 2104.0f, 501.0f), 16.0f, 3.0f);
    return image;
}

juce::Image drawThumb()
{
    juce::Image image(juce::Image::ARGB, 57, 96, true);
    juce::Graphics g(image);
    g.setGradientFill(
        juce::ColourGradient(juce::Colour(0xffc9ccd0), 0.0f, 0.0f, juce::Colour(0xff6c7075), 0.0f, 96.0f, false));
    g.fillRoundedRectangle(2.0f, 2.0f, 53.0f, 92.0f, 6.0f);
    g.setColour(juce::Colours::white);
    g.fillRect(6, 46, 45, 4);
    return image;
}

juce::Image drawBypassStrip()
{
    juce::Image image(juce::Image::ARGB, 106, 110, true);
    juce::Graphics g(image);
    for (int frame = 0; frame < 2; ++frame)
    {
        const auto box = juce::Rectangle<float>(0.0f, frame * 55.0f, 106.0f, 55.0f).reduced(3.0f);
        g.setColour(juce::Colour(0xff2a2e33));
        g.fillRoundedRectangle(box, 8.0f);
        g.setColour(frame == 0 ? juce::Colour(0xff4a3030) : juce::Colour(0xffff3b30));
        g.fillEllipse(box.withSizeKeepingCentre(22.0f, 22.0f));
    }
    return image;
}

juce::Image drawMeterScale()
{
    juce::Image image(juce::Image::ARGB, 68, 371, true);
    juce::Graphics g(image);
    g.setColour(juce::Colour(0xc0ffffff));
    for (int i = 0; i <= 12; ++i)
    {
        const auto y = 2 + i * 30;
        g.fillRect(0, y, i % 3 == 0 ? 14 : 8, 2);
        g.fillRect(i % 3 == 0 ? 54 : 60, y, i % 3 == 0 ? 14 : 8, 2);
    }
    return image;
}

juce::Image drawMeterBar()
{
    juce::Image image(juce::Image::RGB, 14, 540, true);
    juce::Graphics g(image);
    juce::ColourGradient gradient(juce::Colour(0xffff2d2d), 0.0f, 0.0f, juce::Colour(0xff2ecc40), 0.0f, 540.0f, false);
    gradient.addColour(0.25, juce::Colour(0xffffd42d));
    g.setGradientFill(gradient);
    g.fillAll();
    return image;
}
}

juce::Image background()
{
    return cached(keyBase + 1, drawBackground);
}

juce::Image faderThumb()
{
    return cached(keyBase + 2, drawThumb);
}

juce::Image bypassStrip()
{
    return cached(keyBase + 3, drawBypassStrip);
}

juce::Image meterScale()
{
    return cached(keyBase + 4, drawMeterScale);
}

juce::Image meterBar()
{
    return cached(keyBase + 5, drawMeterBar);
}
}
