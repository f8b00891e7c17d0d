#pragma once

#include "models/NeuralModel.h"
#include "models/SimdLevel.h"
#include "models/WaveNetKernel.h"

#include <string>
#include <vector>

namespace nmdl::wavenet
{

/** The sizes of one layer array, as a model description gives them. */
struct LayerArrayParams
{
    int inputSize = 0;
    int conditionSize = 0;
    int headSize = 0;
    int channels = 0;
    int kernelSize = 0;
    std::vector<int> dilations;
    int activation = 0;
    bool gated = false;
    bool headBias = false;
};

/**
    One chain of dilated-convolution layers with a skip path into a head sum. Each layer keeps its
    input history in a buffer of its own: the columns its convolution reads back, plus
    historyRoom columns; when a block would run past the end, the history moves to the front.
*/
class LayerArray
{
public:
    /** Reads its weights from position on and leaves position after the last one. */
    LayerArray(const LayerArrayParams& params, const float*& position);

    LayerArray(LayerArray&&) noexcept = default;
    LayerArray& operator=(LayerArray&&) noexcept = default;

    static int64_t receptiveField(const LayerArrayParams& params) noexcept;
    static int64_t weightCount(const LayerArrayParams& params) noexcept;
    static int64_t historyFloats(const LayerArrayParams& params) noexcept;

    int getReceptiveField() const noexcept { return plan.lastColumn + 1; }
    int getBufferStart() const noexcept { return plan.bufferStart; }
    void rewind() noexcept;

    kernel::ArrayPlan& getPlan() noexcept;
    size_t memoryBytes() const noexcept;

private:
    std::vector<std::vector<float>> layerBuffers;
    std::vector<Layer> layers;
    kernel::ArrayPlan plan {};
};

/**
    The stacked WaveNet: layer arrays whose head sums are mixed down from array to array; the last
    head output, scaled, is the model's output.
*/
class WaveNet final : public NeuralModel
{
public:
    /** Columns of history room per layer beyond what its convolution reads: sets how often the
        history rewinds(about every historyRoom samples), never what the model outputs. */
    static constexpr int historyRoom = 2048;

    /** The head scale is taken from the weight list(its value after the last layer array); the
        description's value is not used. Throws std::invalid_argument when the arrays cannot be
        built or the weight list is too short; values after the head scale are ignored. */
    WaveNet(const std::vector<LayerArrayParams>& arrays, float descriptionHeadScale, const std::vector<float>& weights,
        double expectedSampleRate);
    ~WaveNet() override;

    void process(const float* input, float* output, int numFrames) override;
    int prewarmSamples() const override { return prewarmLength; }

    /** Why these arrays cannot be built with this many weights, or an empty text. */
    static std::string check(const std::vector<LayerArrayParams>& arrays, size_t numWeights);

    /** Weights the arrays consume, the head scale included. */
    static int64_t weightCount(const std::vector<LayerArrayParams>& arrays) noexcept;

    /** Memory the model holds for its history, weights and scratch. */
    size_t memoryBytes() const noexcept;

    float getHeadScale() const noexcept { return headScale; }
    const LayerArray& getLayerArray(size_t index) const { return layerArrays.at(index); }

private:
    std::vector<float> parameters;
    std::vector<LayerArray> layerArrays;
    std::vector<kernel::ArrayPlan*> arrayPlans;
    std::vector<float> scratch;
    std::vector<const float*> sources;
    std::vector<float*> targets;
    std::vector<float*> outRows;
    kernel::NetworkPlan network {};
    float headScale = 0.0f;
    int prewarmLength = 0;
    simd::Level level;
};

} // namespace nmdl::wavenet
