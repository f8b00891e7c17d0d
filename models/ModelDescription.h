#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace nmdl
{

class ByteReader;

/** Architecture ids as stored in model data. */
namespace architectureId
{
constexpr int waveNet = 1;
constexpr int convNet = 4;
constexpr int lstm = 5;
constexpr int linear = 6;
} // namespace architectureId

/** One WaveNet layer array as read from model data. */
struct LayerArrayDescription
{
    uint8_t kind = 1;
    int32_t inputSize = 0;
    int32_t conditionSize = 0;
    int32_t headSize = 0;
    int32_t channels = 0;
    int32_t kernelSize = 0;
    std::vector<int32_t> dilations;
    int32_t activation = 0;
    bool gated = false;
    bool headBias = false;
};

/**
    One model as read from a "BVMB" record or a JSON description. Every field is present whatever the
    architecture; each architecture uses its own.
*/
struct ModelDescription
{
    int32_t versionMajor = 0;
    int32_t versionMinor = 0;
    int32_t versionPatch = 0;
    uint8_t kind = 1;
    float containerValue = 1.0f;
    std::vector<float> weights;
    double sampleRate = -1.0;
    std::optional<double> loudness;
    std::optional<double> inputLevelDbu;
    std::optional<double> outputLevelDbu;
    int32_t architecture = 0;
    // Linear
    int32_t receptiveField = 0;
    bool bias = false;
    // ConvNet
    int32_t channels = 0;
    bool batchnorm = false;
    std::vector<int32_t> dilations;
    int32_t activation = 0;
    // LSTM
    int32_t numLayers = 0;
    int32_t inputSize = 0;
    int32_t hiddenSize = 0;
    // WaveNet
    bool head = false;
    float headScale = 0.0f;
    std::vector<LayerArrayDescription> layerArrays;

    /**
        Reads one "BVMB" record. Returns false when the next four bytes are not "BVMB", and when a
        count in the record is negative or larger than the bytes left could hold(damaged data).
        Single values past the end of the data read as 0.
    */
    bool readBinary(ByteReader& reader);

    /** Fills this description from a parsed JSON model description; false when it is refused. */
    bool readJson(const nlohmann::json& json);
};

} // namespace nmdl
