#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

struct NVGcontext;

namespace cmn
{
// Fills a rectangle with an image resampled to the rectangle's pixel size and uploaded once as a
// NanoVG texture; a new size resamples and uploads again, an unchanged one reuses the texture.
// OpenGL thread only.
struct NvgImageFill
{
    juce::Image source;
    int width = 0;
    int height = 0;
    juce::Image prepared;
    int image = -1;

    void fill(NVGcontext* vg, juce::Rectangle<float> area, float alpha);
    // Deletes the texture; the next fill prepares it again.
    void release(NVGcontext* vg);
};

// A solid rectangle; channels go to NanoVG divided by 255.
void fillRectNvg(NVGcontext* vg, juce::Rectangle<float> area, juce::Colour colour);

// Every NanoVG image of the framework is made and deleted through these two, which keep
// process-wide counts for diagnostics and tests: a deletion without a current OpenGL context on
// the calling thread would leak the texture.
int createNvgImage(NVGcontext* vg, int width, int height, const uint8_t* rgba);
void deleteNvgImage(NVGcontext* vg, int image);

struct NvgImageCounts
{
    int64_t created = 0;
    int64_t deleted = 0;
    int64_t deletedWithoutContext = 0;
};
NvgImageCounts getNvgImageCounts();
}
