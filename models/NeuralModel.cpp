/*
 * Supplies the sizing and warm-up shared by the models; reset() sets the block size first because
 * prewarm() feeds blocks of that size.
 */
#include "models/NeuralModel.h"

#include <algorithm>
#include <vector>

namespace nmdl
{

NeuralModel::NeuralModel(double rate) noexcept : expectedSampleRate(rate)
{}

NeuralModel::~NeuralModel() = default;

void NeuralModel::prewarm()
{
    if (maxBufferSize == 0)
        setMaxBufferSize(4096);

    const int total = prewarmSamples();
    if (total <= 0)
        return;

    const int block = std::max(1, maxBufferSize);
    const std::vector<float> silence(static_cast<size_t>(block), 0.0f);
    std::vector<float> discarded(static_cast<size_t>(block));

    // Whole blocks are run, so the total is rounded up: 5000 samples with a block of 4096 take two
    // passes, 8192 frames.
    for (int done = 0; done < total; done += block)
        process(silence.data(), discarded.data(), block);
}

void NeuralModel::reset(double, int maxBlockSize)
{
    setMaxBufferSize(maxBlockSize);
    prewarm();
}

void NeuralModel::setMaxBufferSize(int size)
{
    maxBufferSize = size;
}

} // namespace nmdl
