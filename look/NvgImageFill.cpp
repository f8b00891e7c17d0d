/*
 * Paints an image into a rectangle through a NanoVG texture that is rebuilt only when the
 * rectangle's rounded size changes. A rebuild drops the old texture, resamples the source, swaps
 * its colour bytes and uploads the result; later fills just paint with the stored handle. Textures
 * are made and deleted through one pair of functions that feed the process-wide counters. A handle
 * of -1 stands for no texture.
 */
#include "look/NvgImageFill.h"

#include "state/ImageResampler.h"

#include <juce_opengl/juce_opengl.h>
#include <nanovg.h>

#include <atomic>
#include <vector>

namespace cmn
{
namespace
{
std::atomic<int64_t> imagesCreated { 0 };
std::atomic<int64_t> imagesDeleted { 0 };
std::atomic<int64_t> imagesDeletedWithoutContext { 0 };

// JUCE keeps an ARGB pixel as the bytes B, G, R, A; NanoVG reads R, G, B, A.
int uploadSwappingRedAndBlue(NVGcontext* vg, juce::Image& image)
{
    // The swap is done in place, so the caller's image holds R, G, B, A bytes afterwards.
    const int w = image.getWidth();
    const int h = image.getHeight();
    juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < h; ++y)
    {
        auto* p = pixels.getLinePointer(y);
        for (int x = 0; x < w; ++x, p += pixels.pixelStride)
            std::swap(p[0], p[2]);
    }

    // NanoVG takes rows without gaps: at width 3 a row must be exactly 12 bytes. Padded rows or
    // another pixel size go through the packed copy below.
    if (pixels.pixelStride == 4 && pixels.lineStride == w * 4)
        return createNvgImage(vg, w, h, pixels.data);

    std::vector<uint8_t> packed(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (int y = 0; y < h; ++y)
    {
        const auto* from = pixels.getLinePointer(y);
        auto* to = packed.data() + static_cast<size_t>(y) * static_cast<size_t>(w) * 4;
        for (int x = 0; x < w; ++x, from += pixels.pixelStride, to += 4)
            std::copy(from, from + 4, to);
    }
    return createNvgImage(vg, w, h, packed.data());
}
}

void NvgImageFill::fill(NVGcontext* vg, juce::Rectangle<float> area, float alpha)
{
    const int w = juce::roundToInt(area.getWidth());
    const int h = juce::roundToInt(area.getHeight());
    if (w != width || h != height)
    {
        // The size is stored before the attempt, so a failed one is not repeated on every frame of
        // the same size.
        width = w;
        height = h;
        prepared = {};
        release(vg);
        if (w > 0 && h > 0 && source.isValid())
        {
            prepared = resampleImage(source, w, h).convertedToFormat(juce::Image::ARGB);
            if (prepared.isValid())
                image = uploadSwappingRedAndBlue(vg, prepared);
        }
    }

    // Reached with -1 after an empty size, an invalid source or a failed upload.
    if (image < 0)
        return;
    nvgBeginPath(vg);
    nvgRect(vg, area.getX(), area.getY(), area.getWidth(), area.getHeight());
    nvgFillPaint(
        vg, nvgImagePattern(vg, 0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, image, alpha));
    nvgFill(vg);
}

void NvgImageFill::release(NVGcontext* vg)
{
    if (image >= 0)
        deleteNvgImage(vg, image);
    image = -1;
}

void fillRectNvg(NVGcontext* vg, juce::Rectangle<float> area, juce::Colour colour)
{
    nvgBeginPath(vg);
    nvgFillColor(
        vg, nvgRGBAf(colour.getFloatRed(), colour.getFloatGreen(), colour.getFloatBlue(), colour.getFloatAlpha()));
    nvgRect(vg, area.getX(), area.getY(), area.getWidth(), area.getHeight());
    nvgFill(vg);
}

int createNvgImage(NVGcontext* vg, int width, int height, const uint8_t* rgba)
{
    // NanoVG reports failure as 0, which becomes -1 here so that callers need to test only for
    // negative handles.
    const int image = nvgCreateImageRGBA(vg, width, height, 0, rgba);
    if (image <= 0)
        return -1;
    ++imagesCreated;
    return image;
}

void deleteNvgImage(NVGcontext* vg, int image)
{
    if (image < 0)
        return;
    if (juce::OpenGLContext::getCurrentContext() == nullptr)
        ++imagesDeletedWithoutContext;
    ++imagesDeleted;
    nvgDeleteImage(vg, image);
}

NvgImageCounts getNvgImageCounts()
{
    // These are three separate loads, so a concurrent create or delete may show in one count and
    // not yet in another.
    return { imagesCreated.load(), imagesDeleted.load(), imagesDeletedWithoutContext.load() };
}
}
