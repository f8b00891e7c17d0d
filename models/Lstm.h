#pragma once

#include "models/NeuralModel.h"

#include <Eigen/Dense>

#include <string>
#include <vector>

namespace nmdl
{

/**
    A stack of LSTM layers with a linear head, one step per sample. Hidden and cell states start from
    values in the weight list and carry on from block to block.
*/
class LSTM final : public NeuralModel
{
public:
    /** Throws std::invalid_argument when the sizes cannot run or the weight count does not match. */
    LSTM(int numLayers, int inputSize, int hiddenSize, const std::vector<float>& weights, double expectedSampleRate);
    ~LSTM() override;

    void process(const float* input, float* output, int numSamples) override;
    int prewarmSamples() const override;

    static int64_t weightCount(int numLayers, int inputSize, int hiddenSize) noexcept;

    /** Why such an LSTM cannot be built with this many weights, or an empty text. */
    static std::string check(int numLayers, int inputSize, int hiddenSize, size_t numWeights);

private:
    struct Layer
    {
        Eigen::MatrixXf weights;        // 4H x (I + H), gate blocks: input, forget, candidate, output
        Eigen::VectorXf bias;           // 4H
        Eigen::VectorXf inputAndHidden; // I + H: the layer input, then the hidden state
        Eigen::VectorXf gates;          // 4H
        Eigen::VectorXf cell;           // H
        int inputSize = 0;
    };

    float step(float x) noexcept;

    Eigen::VectorXf headWeights;
    float headBias = 0.0f;
    std::vector<Layer> layers;
    Eigen::VectorXf inputVector;
    int hiddenSize = 0;
};

} // namespace nmdl
