#include "state/ImageResampler.h"

#include <stb_image_resize.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace
{
int bytesPerPixel(juce::Image::PixelFormat format)
{
    switch (format)
    {
        case juce::Image::ARGB: return 4;
        case juce::Image::RGB: return 3;
        case juce::Image::SingleChannel: return 1;
        case juce::Image::UnknownFormat:
        default: return 0;
    }
}

// The filter's negative lobes can push a premultiplied colour above its alpha.
void clampToAlpha(juce::Image::BitmapData& pixels, int firstRow, int endRow)
{
    for (int y = firstRow; y < endRow; ++y)
    {
        auto* p = pixels.getLinePointer(y);
        for (int x = 0; x < pixels.width; ++x, p += 4)
        {
            const auto alpha = p[juce::PixelARGB::indexA];
            for (int c : { juce::PixelARGB::indexR, juce::PixelARGB::indexG, juce::PixelARGB::indexB })
                p[c] = std::min(p[c], alpha);
        }
    }
}
}

namespace obx::state
{
juce::Image resampleImageInBands(const juce::Image& source, int width, int height, int bands)
{
    const int channels = source.isValid() ? bytesPerPixel(source.getFormat()) : 0;
    if (channels == 0 || width <= 0 || height <= 0)
        return {};

    juce::Image result(source.getFormat(), width, height, true, juce::NativeImageType());
    const juce::Image::BitmapData in(source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData out(result, juce::Image::BitmapData::writeOnly);
    if (in.pixelStride != channels || out.pixelStride != channels)
        return {};

    const float yScale = static_cast<float>(height) / static_cast<float>(source.getHeight());
    const float xScale = static_cast<float>(width) / static_cast<float>(source.getWidth());
    const int alphaChannel = STBIR_ALPHA_CHANNEL_NONE; // channels as stored, premultiplied colour included

    // Output rows in bands, each resampled from the whole source with the band's offset, so the
    // result is the same however many bands there are.
    auto resampleRows = [&](int firstRow, int endRow) {
        stbir_resize_subpixel(in.data, source.getWidth(), source.getHeight(), in.lineStride,
            out.getLinePointer(firstRow), width, endRow - firstRow, out.lineStride, STBIR_TYPE_UINT8, channels,
            alphaChannel, 0, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT, STBIR_FILTER_DEFAULT,
            STBIR_COLORSPACE_LINEAR, nullptr, xScale, yScale, 0.0f, static_cast<float>(firstRow));
        if (channels == 4)
            clampToAlpha(out, firstRow, endRow);
    };

    bands = std::clamp(bands, 1, height);
    std::vector<std::thread> helpers;
    for (int band = 1; band < bands; ++band)
        helpers.emplace_back(resampleRows, height * band / bands, height * (band + 1) / bands);
    resampleRows(0, height / bands);
    for (auto& helper : helpers)
        helper.join();
    return result;
}
}

juce::Image resampleImage(const juce::Image& source, int width, int height)
{
    // Bands of at least 64 rows, on up to four threads: more threads only lose on a busy machine.
    const int hardware = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return obx::state::resampleImageInBands(source, width, height, std::clamp(height / 64, 1, std::min(4, hardware)));
}
