#include "models/WaveNetKernel.h"

#include <cstring>

namespace nmdl::wavenet::kernel
{

void process(simd::Level level, NetworkPlan& plan, const float* input, float* output, int numFrames) noexcept
{
    if (level == simd::Level::avx2)
        processAvx2(plan, input, output, numFrames);
    else
        processSse2(plan, input, output, numFrames);
}

void fastTanh(simd::Level level, float* data, int count) noexcept
{
    if (level == simd::Level::avx2)
        fastTanhAvx2(data, count);
    else
        fastTanhSse2(data, count);
}

void rewind(ArrayPlan& array) noexcept
{
    // Logical column x of a layer lives at physical column x - (lastColumn - span), so the span of
    // history before bufferStart moves to the physical front.
    const int from = array.bufferStart - array.lastColumn;
    for (int j = 0; j < array.numLayers; ++j)
    {
        const Layer& layer = array.layers[j];
        if (layer.span > 0 && from > 0)
            for (int c = 0; c < array.channels; ++c)
            {
                float* row = layer.history + static_cast<size_t>(c) * static_cast<size_t>(layer.stride);
                std::memmove(row, row + from, static_cast<size_t>(layer.span) * sizeof(float));
            }
    }
    array.bufferStart = array.lastColumn;
}

} // namespace nmdl::wavenet::kernel
