// Model data is input: any block of bytes must end in an error text or in models that run.
// Every accepted description must also survive a write and read as a record unchanged.

#include "models/ByteReader.h"
#include "models/ModelDataReader.h"
#include "models/ModelFactory.h"
#include "models/ModelRecordWriter.h"
#include "models/SimdLevel.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// Compares object bytes, not values: a NaN equals a NaN with the same bits, which == would refuse,
// while 0.0 and -0.0 count as different. This suits a round trip that has to be exact to the bit.
template <typename T>
bool sameBits(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Two empty optionals are equal. The dereference is reached only when both hold a value, because
// the has_value() comparison comes first.
bool sameOptional(const std::optional<double>& a, const std::optional<double>& b)
{
    return a.has_value() == b.has_value() && (! a || sameBits(*a, *b));
}

// Compares field by field, floating-point members by their bits. A field added to the record needs
// a line here, or its loss in the round trip goes unnoticed.
bool sameRecordFields(const nmdl::ModelDescription& a, const nmdl::ModelDescription& b)
{
    // Sizes are compared first so that memcmp stays inside both arrays. The empty case skips
    // memcmp, since data() of an empty vector may be null.
    if (a.weights.size() != b.weights.size()
        || (! a.weights.empty()
            && std::memcmp(a.weights.data(), b.weights.data(), a.weights.size() * sizeof(float)) != 0))
        return false;
    // The loop below indexes b with a's range, so the counts must match first.
    if (a.layerArrays.size() != b.layerArrays.size())
        return false;
    for (size_t i = 0; i < a.layerArrays.size(); ++i)
    {
        const auto &x = a.layerArrays[i], &y = b.layerArrays[i];
        if (x.kind != y.kind || x.inputSize != y.inputSize || x.conditionSize != y.conditionSize
            || x.headSize != y.headSize || x.channels != y.channels || x.kernelSize != y.kernelSize
            || x.dilations != y.dilations || x.activation != y.activation || x.gated != y.gated
            || x.headBias != y.headBias)
            return false;
    }
    return a.kind == b.kind && sameBits(a.sampleRate, b.sampleRate) && sameOptional(a.loudness, b.loudness)
           && sameOptional(a.inputLevelDbu, b.inputLevelDbu) && sameOptional(a.outputLevelDbu, b.outputLevelDbu)
           && a.architecture == b.architecture && a.receptiveField == b.receptiveField && a.bias == b.bias
           && a.channels == b.channels && a.batchnorm == b.batchnorm && a.dilations == b.dilations
           && a.activation == b.activation && a.numLayers == b.numLayers && a.inputSize == b.inputSize
           && a.hiddenSize == b.hiddenSize && a.head == b.head && sameBits(a.headScale, b.headScale);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<nmdl::ModelDescription> descriptions;
    // An empty error text means success. Rejected input is a normal outcome and ends the run here.
    if (! nmdl::readModelData(data, size, descriptions).empty())
        return 0;

    for (const auto& d : descriptions)
    {
        std::vector<uint8_t> record;
        nmdl::writeRecord(d, record);
        nmdl::ByteReader reader(record.data(), record.size());
        nmdl::ModelDescription back;
        // The record must parse, leave no bytes over and give equal fields; back is compared only
        // after a successful read.
        if (! back.readBinary(reader) || reader.getRemaining() != 0 || ! sameRecordFields(d, back))
            std::abort();
        // The result is dropped; the call just runs the count on each accepted description.
        nmdl::expectedWeightCount(d);
    }

    // Both instruction sets get their share of the models.
    nmdl::simd::limitLevel(size % 2 == 0 ? nmdl::simd::Level::avx2 : nmdl::simd::Level::baseline);
    std::vector<std::shared_ptr<nmdl::NeuralModel>> models;
    const bool built = nmdl::createModelChain(descriptions, models).empty();
    // Lifts the limit again before the early return below, so the baseline level does not carry
    // over into the next input of the same process.
    nmdl::simd::limitLevel(nmdl::simd::Level::avx2);
    if (! built)
        return 0;

    std::vector<float> input(80), output(80);
    // Input bytes repeat when there are fewer than 80. Byte 0 becomes -2.0, 128 becomes 0.0 and
    // 255 becomes 1.984375.
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<float>(static_cast<int>(data[i % size]) - 128) / 64.0f;

    for (const auto& model : models)
    {
        model->setMaxBufferSize(64);
        model->process(input.data(), output.data(), 64);
        // Runs in place, with one buffer as both input and output, and with an odd length of 13.
        model->process(output.data(), output.data(), 13);
        // Asks for 80 samples after a maximum of 64 was set; both buffers hold exactly 80.
        model->process(input.data(), output.data(), 80);
    }
    return 0;
}
