#pragma once

#include "models/Buffer.h"
#include "models/Conv1D.h"

#include <Eigen/Dense>

#include <string>
#include <vector>

namespace nmdl
{
class Activation;
}

namespace nmdl::convnet
{

/** Batch normalisation folded into one scale and shift per channel. */
struct BatchNorm
{
    Eigen::VectorXf scale;
    Eigen::VectorXf shift;

    /** Reads running means, running variances, weights, biases(channels each) and epsilon. */
    void setWeights(int channels, const float*& position);
};

struct ConvNetBlock
{
    Conv1D conv;
    BatchNorm batchNorm;
    bool hasBatchNorm = false;
    const Activation* activationFunction = nullptr;
};

struct ConvNetHead
{
    Eigen::VectorXf headWeight;
    float headBias = 0.0f;
};

/**
    A chain of two-tap dilated convolutions, each followed by an optional batch normalisation and an
    activation, with a linear head. Every block keeps its input aligned column for column with the
    input history of the buffer.
*/
class ConvNet final : public Buffer
{
public:
    /** Throws std::invalid_argument when the description cannot be built; a weight list of the
        wrong length fails with "Didn't touch all the weights when initializing ConvNet". */
    ConvNet(int channels, const std::vector<int>& dilations, bool batchnorm, int activation,
        const std::vector<float>& weights, double expectedSampleRate);
    ~ConvNet() override;

    void process(const float* input, float* output, int numFrames) override;
    int prewarmSamples() const override { return prewarmLength; }
    void updateBuffers(const float* input, int numFrames) override;
    void rewindBuffers() override;

    static int64_t weightCount(int channels, const std::vector<int>& dilations, bool batchnorm) noexcept;

    /** Why such a ConvNet cannot be built with this many weights, or an empty text. */
    static std::string check(
        int channels, const std::vector<int>& dilations, bool batchnorm, int activation, size_t numWeights);

private:
    std::vector<ConvNetBlock> blocks;
    std::vector<Eigen::MatrixXf> blockValues;
    ConvNetHead outputHead;
    std::vector<float> headOutput;
    int numChannels = 0;
    int prewarmLength = 0;
};

} // namespace nmdl::convnet
