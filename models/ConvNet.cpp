/*
 * Runs a chain of dilated two-tap convolutions over a sample history and reduces the last block's
 * channels to one value per frame. The constructor checks the description, then moves a single
 * pointer through the weights of the blocks and the head, so its reading order and sizes must
 * agree with weightCount(). In process(), block i reads blockValues[i] and writes blockValues[i +
 * 1] at the same columns. inputBufferOffset, which comes from the Buffer base, marks those columns
 * and moves on only at the end.
 */
#include "models/ConvNet.h"

#include "models/Activation.h"
#include "models/ModelErrors.h"
#include "models/ModelLimits.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace nmdl::convnet
{
namespace
{
// The base class is constructed from this before check() runs, so an empty list has to give 0
// instead of dereferencing end().
int largestDilation(const std::vector<int>& dilations) noexcept
{
    return dilations.empty() ? 0 : *std::max_element(dilations.begin(), dilations.end());
}

// Blocks of this many frames size the memory estimate; larger blocks grow the buffers further.
constexpr int64_t typicalLargestBlock = 4096;
} // namespace

void BatchNorm::setWeights(int channels, const float*& position)
{
    const Eigen::Map<const Eigen::VectorXf> mean(position, channels);
    const Eigen::Map<const Eigen::VectorXf> variance(position + channels, channels);
    const Eigen::Map<const Eigen::VectorXf> weight(position + 2 * channels, channels);
    const Eigen::Map<const Eigen::VectorXf> bias(position + 3 * channels, channels);
    const float epsilon = position[4 * channels];
    position += 4 * channels + 1;

    scale.resize(channels);
    shift.resize(channels);
    for (int c = 0; c < channels; ++c)
    {
        // Folds (x - mean) * weight / sqrt(epsilon + variance) + bias into x * scale + shift. With
        // weight 2, variance 4, epsilon 0, mean 3 and bias 1, scale is 1 and shift is -2, so 5
        // becomes 3.
        scale(c) = weight(c) / std::sqrt(epsilon + variance(c));
        shift(c) = bias(c) - mean(c) * scale(c);
    }
}

int64_t ConvNet::weightCount(int channels, const std::vector<int>& dilations, bool batchnorm) noexcept
{
    using namespace limits;
    const int64_t C = channels;
    int64_t count = add(C, 1); // the head
    for (size_t i = 0; i < dilations.size(); ++i)
    {
        // Only the first block reads the single input channel. For 2 channels, dilations {1, 2}
        // and no batch normalisation the sum is 3 + (4 + 2) + (8 + 2) = 19.
        const int64_t in = i == 0 ? 1 : C;
        count = add(count, multiply(multiply(in, C), 2));
        count = add(count, batchnorm ? add(multiply(4, C), 1) : C);
    }
    return count;
}

std::string ConvNet::check(
    int channels, const std::vector<int>& dilations, bool batchnorm, int activation, size_t numWeights)
{
    if (channels < 1)
        return "ConvNet without channels";
    if (dilations.empty() || std::any_of(dilations.begin(), dilations.end(), [](int d) { return d < 1; }))
        return "ConvNet without usable dilations";
    if (Activation::get(activation) == nullptr)
        return "ConvNet with an unknown activation";
    if (largestDilation(dilations) > limits::maxReceptiveField)
        return "ConvNet receptive field too long";
    // The constructor reads through a bare pointer with no bounds checks, so the count has to
    // match exactly before it starts.
    if (weightCount(channels, dilations, batchnorm) != static_cast<int64_t>(numWeights))
        return errors::convNetWeightCount;

    // The input history and every block's values span the whole buffer.
    int64_t columns = 2;
    // Rounds up to a power of two: a largest dilation of 512 needs 131584 columns and gives
    // 262144.
    while (columns < largestDilation(dilations) + 32 * typicalLargestBlock)
        columns *= 2;
    const int64_t rows = limits::add(2, limits::multiply(channels, static_cast<int64_t>(dilations.size())));
    const int64_t bytes = limits::add(limits::multiply(limits::multiply(rows, columns), sizeof(float)),
        limits::multiply(static_cast<int64_t>(numWeights), sizeof(float)));
    if (bytes > limits::maxModelBytes)
        return "ConvNet too large";
    return {};
}

ConvNet::ConvNet(int channels, const std::vector<int>& dilations, bool batchnorm, int activation,
    const std::vector<float>& weights, double rate)
    : Buffer(largestDilation(dilations), rate)
{
    if (const auto problem = check(channels, dilations, batchnorm, activation, weights.size()); ! problem.empty())
        throw std::invalid_argument(problem);

    const float* position = weights.data();
    blocks.resize(dilations.size());
    for (size_t i = 0; i < dilations.size(); ++i)
    {
        auto& block = blocks[i];
        // Batch normalisation adds its own shift, so the convolution has a bias only without it.
        block.conv.setSize(i == 0 ? 1 : channels, channels, 2, ! batchnorm, dilations[i]);
        block.conv.setWeights(position);
        block.hasBatchNorm = batchnorm;
        if (batchnorm)
            block.batchNorm.setWeights(channels, position);
        block.activationFunction = Activation::get(activation);
    }

    blockValues.resize(blocks.size() + 1);
    numChannels = channels;

    outputHead.headWeight = Eigen::Map<const Eigen::VectorXf>(position, channels);
    position += channels;
    outputHead.headBias = *position++;

    // Each two-tap block looks back d more samples, so dilations {1, 2, 4} give 1 + 7 = 8.
    prewarmLength = 1;
    for (const int d : dilations)
        prewarmLength += d;
}

ConvNet::~ConvNet() = default;

void ConvNet::updateBuffers(const float* input, int numFrames)
{
    Buffer::updateBuffers(input, numFrames);

    const auto columns = static_cast<Eigen::Index>(inputBuffer.size());
    for (size_t i = 0; i < blockValues.size(); ++i)
    {
        const Eigen::Index rows = i == 0 ? 1 : numChannels;
        auto& values = blockValues[i];
        if (values.rows() != rows || values.cols() != columns)
            values = Eigen::MatrixXf::Zero(rows, columns);
    }
}

void ConvNet::rewindBuffers()
{
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        // Only the last d columns are kept, as the second tap reaches no further back. With d = 4,
        // receptiveField 8 and offset 100, columns 96 to 99 move to 4 to 7; eval() copies them
        // first because the ranges may overlap. The last entry of blockValues is left out, since
        // no convolution reads it.
        auto& values = blockValues[i];
        const Eigen::Index d = blocks[i].conv.getDilation();
        // A buffer that has just grown has no history to keep (it was cleared).
        if (values.cols() >= inputBufferOffset && inputBufferOffset >= d && receptiveField >= d)
            values.middleCols(receptiveField - d, d) = values.middleCols(inputBufferOffset - d, d).eval();
    }
    // Stays last so that the copies above use the offset from before the rewind.
    Buffer::rewindBuffers();
}

void ConvNet::process(const float* input, float* output, int numFrames)
{
    if (numFrames <= 0)
        return;

    updateBuffers(input, numFrames);
    const Eigen::Index o = inputBufferOffset, n = numFrames;

    blockValues[0].block(0, o, 1, n) = Eigen::Map<const Eigen::RowVectorXf>(inputBuffer.data() + o, n);

    for (size_t i = 0; i < blocks.size(); ++i)
    {
        const auto& block = blocks[i];
        auto& values = blockValues[i + 1];
        block.conv.process(blockValues[i], values, o, n, o);

        auto columns = values.middleCols(o, n);
        if (block.hasBatchNorm)
            columns
                = (columns.array().colwise() * block.batchNorm.scale.array()).colwise() + block.batchNorm.shift.array();

        // Whole columns of a column-major matrix lie next to each other, so all channels of all n
        // frames pass as one flat run.
        block.activationFunction->apply(columns.data(), static_cast<int>(columns.size()));
    }

    if (headOutput.size() != static_cast<size_t>(n))
        headOutput.resize(static_cast<size_t>(n));

    const auto& last = blockValues.back();
    for (Eigen::Index t = 0; t < n; ++t)
        headOutput[static_cast<size_t>(t)] = outputHead.headWeight.dot(last.col(o + t)) + outputHead.headBias;

    std::copy(headOutput.begin(), headOutput.end(), output);
    inputBufferOffset += numFrames;
}

} // namespace nmdl::convnet
