#include "look/StackBlur.h"

#include <algorithm>
#include <vector>

namespace cmn
{
namespace
{
// One blur pass along the steps of `lines` parallel lines at once: data holds `steps` rows of
// `lines` floats, and every line is blurred along the rows. Results are truncated in place.
void blurAlongRows(float* data, int lines, int steps, int radius, std::vector<float>& scratch)
{
    const int n = 2 * radius + 1;
    const float k = 1.0f / static_cast<float>((radius + 1) * (radius + 1));
    const auto width = static_cast<size_t>(lines);
    scratch.assign(width * static_cast<size_t>(n + 3), 0.0f);
    float* stack = scratch.data();
    float* sum = stack + width * static_cast<size_t>(n);
    float* sumIn = sum + width;
    float* sumOut = sumIn + width;
    auto row = [&](int step) { return data + width * static_cast<size_t>(std::min(step, steps - 1)); };
    auto slot = [&](int index) { return stack + width * static_cast<size_t>(index); };

    const float* first = row(0);
    const float triangle = static_cast<float>((radius + 1) * (radius + 2) / 2);
    for (int i = 0; i <= radius; ++i)
        std::copy(first, first + width, slot(i));
    for (size_t c = 0; c < width; ++c)
    {
        sumOut[c] = static_cast<float>(radius + 1) * first[c];
        sum[c] = first[c] * triangle;
    }
    for (int i = 1; i <= radius; ++i)
    {
        const float* v = row(i);
        float* s = slot(radius + i);
        const float weight = static_cast<float>(radius + 1 - i);
        for (size_t c = 0; c < width; ++c)
        {
            s[c] = v[c];
            sumIn[c] += v[c];
            sum[c] += v[c] * weight;
        }
    }

    int index = 0;
    for (int step = 0; step < steps; ++step)
    {
        float* out = data + width * static_cast<size_t>(step);
        const float* incoming = row(step + radius + 1);
        float* oldest = slot(index);
        // The row read at the far edge may be the one just written: read it before writing.
        for (size_t c = 0; c < width; ++c)
        {
            const float in = incoming[c];
            const float result = static_cast<float>(static_cast<int>(sum[c] * k));
            sum[c] -= sumOut[c];
            sumOut[c] -= oldest[c];
            oldest[c] = in;
            sumIn[c] += in;
            out[c] = result;
        }
        index = index + 1 == n ? 0 : index + 1;
        const float* centre = slot((index + radius) % n);
        for (size_t c = 0; c < width; ++c)
        {
            sum[c] += sumIn[c];
            sumOut[c] += centre[c];
            sumIn[c] -= centre[c];
        }
    }
}

// Blocked transpose of a rows x cols float matrix into cols x rows.
void transpose(const float* in, float* out, int rows, int cols)
{
    constexpr int block = 32;
    for (int r0 = 0; r0 < rows; r0 += block)
        for (int c0 = 0; c0 < cols; c0 += block)
        {
            const int r1 = std::min(rows, r0 + block), c1 = std::min(cols, c0 + block);
            for (int r = r0; r < r1; ++r)
                for (int c = c0; c < c1; ++c)
                    out[static_cast<size_t>(c) * static_cast<size_t>(rows) + static_cast<size_t>(r)]
                        = in[static_cast<size_t>(r) * static_cast<size_t>(cols) + static_cast<size_t>(c)];
        }
}
}

void stackBlurSingleChannel(juce::Image& image, int radius)
{
    if (! image.isValid())
        return;
    radius = std::clamp(radius, 1, 254);
    const int w = image.getWidth(), h = image.getHeight();
    const auto count = static_cast<size_t>(w) * static_cast<size_t>(h);

    juce::Image::BitmapData bitmap(image, juce::Image::BitmapData::readWrite);
    std::vector<float> rows(count), columns(count), scratch;
    for (int y = 0; y < h; ++y)
    {
        const auto* line = bitmap.getLinePointer(y);
        for (int x = 0; x < w; ++x)
            rows[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)]
                = static_cast<float>(line[static_cast<size_t>(x) * static_cast<size_t>(bitmap.pixelStride)]);
    }

    // Horizontal pass: with the image transposed, every row's x runs down the columns.
    transpose(rows.data(), columns.data(), h, w);
    blurAlongRows(columns.data(), h, w, radius, scratch);
    transpose(columns.data(), rows.data(), w, h);
    // Vertical pass on the truncated output of the horizontal one.
    blurAlongRows(rows.data(), w, h, radius, scratch);

    for (int y = 0; y < h; ++y)
    {
        auto* line = bitmap.getLinePointer(y);
        for (int x = 0; x < w; ++x)
            line[static_cast<size_t>(x) * static_cast<size_t>(bitmap.pixelStride)] = static_cast<juce::uint8>(
                rows[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)]);
    }
}
}
