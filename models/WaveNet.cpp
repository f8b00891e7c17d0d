/*
 * Turns layer array sizes and one flat weight list into a network plan and runs audio blocks
 * through the kernel with it. The static size functions let check refuse a description before
 * anything is allocated; the constructor then copies the weights and passes one moving read
 * position through the layer arrays in turn. The plans hold raw pointers into vectors owned by the
 * model and its arrays, so those vectors must not be resized once the constructor has linked them.
 * The counting functions and the constructor describe the same layout twice and must change
 * together.
 */
#include "models/WaveNet.h"

#include "models/Activation.h"
#include "models/ModelLimits.h"

#include <algorithm>
#include <stdexcept>

namespace nmdl::wavenet
{
namespace
{
// The plan takes a function with an untyped pointer. The cast back is valid because the activation
// pointers stored in the layers and in network.sigmoid come from Activation::get.
void applyActivation(const void* activation, float* data, int count)
{
    static_cast<const Activation*>(activation)->apply(data, count);
}

// A gated layer computes two rows per channel, one half for the signal and one for its gate: 16
// channels need 32 rows.
int64_t convRows(const LayerArrayParams& p) noexcept
{
    return p.gated ? 2 * int64_t { p.channels } : int64_t { p.channels };
}

// Columns a convolution reads back before the current one: kernel size 3 with dilation 4 gives 2 x
// 4 = 8.
int64_t span(const LayerArrayParams& p, int dilation) noexcept
{
    return limits::multiply(p.kernelSize - 1, dilation);
}

constexpr size_t roundUp(size_t value, size_t multiple) noexcept
{
    // Integer division drops the remainder: with a multiple of 16, 17 becomes 32 and 16 stays 16.
    return (value + multiple - 1) / multiple * multiple;
}
} // namespace

//==============================================================================
int64_t LayerArray::receptiveField(const LayerArrayParams& p) noexcept
{
    // Starts at 1 for the current sample. Kernel size 3 with dilations 1, 2 and 4 gives 1 + 2 + 4
    // + 8 = 15.
    int64_t field = 1;
    for (const int d : p.dilations)
        field = limits::add(field, span(p, d));
    return field;
}

int64_t LayerArray::weightCount(const LayerArrayParams& p) noexcept
{
    using namespace limits;
    const int64_t C = p.channels, P = convRows(p), L = static_cast<int64_t>(p.dilations.size());
    // Convolution weights and bias, condition mixin, then the 1x1 weights and bias. An ungated
    // layer with 2 channels, kernel size 3 and condition size 1 needs 12 + 2 + 2 + 4 + 2 = 22. The
    // constructor must advance its position by exactly this much per layer.
    const int64_t perLayer = add(
        add(add(multiply(multiply(P, C), p.kernelSize), P), multiply(P, p.conditionSize)), add(multiply(C, C), C));
    int64_t count = add(multiply(C, p.inputSize), multiply(L, perLayer));
    count = add(count, multiply(p.headSize, C));
    return p.headBias ? add(count, p.headSize) : count;
}

int64_t LayerArray::historyFloats(const LayerArrayParams& p) noexcept
{
    int64_t floats = 0;
    // Matches the buffer the constructor allocates per layer: 16 channels with a span of 8 take 16
    // x (8 + 2048) = 32896 floats.
    for (const int d : p.dilations)
        floats = limits::add(floats, limits::multiply(p.channels, limits::add(span(p, d), WaveNet::historyRoom)));
    return floats;
}

LayerArray::LayerArray(const LayerArrayParams& p, const float*& position)
{
    // Nothing is validated here: the parameters must already have passed WaveNet::check, and
    // position must have all of this array's weights ahead of it.
    const int C = p.channels, K = p.kernelSize;
    const int P = static_cast<int>(convRows(p));
    const int L = static_cast<int>(p.dilations.size());
    const auto* activation = Activation::get(p.activation);

    plan.inputSize = p.inputSize;
    plan.channels = C;
    plan.headSize = p.headSize;
    plan.kernelSize = K;
    plan.numLayers = L;
    // A receptive field of 15 gives lastColumn 14 and endColumn 14 + 2048 = 2062.
    plan.lastColumn = static_cast<int>(receptiveField(p)) - 1;
    plan.endColumn = plan.lastColumn + WaveNet::historyRoom;
    plan.bufferStart = plan.lastColumn;

    // The weight list is in the order and layout the kernels read, so they point straight into it.
    plan.rechannel = { position, nullptr, p.inputSize, C };
    position += C * p.inputSize;

    layerBuffers.reserve(static_cast<size_t>(L));
    layers.reserve(static_cast<size_t>(L));
    for (const int d : p.dilations)
    {
        Layer layer {};
        layer.dilation = d;
        layer.span = (K - 1) * d;
        layer.stride = layer.span + WaveNet::historyRoom;
        layer.gated = p.gated;
        layer.activation = activation;
        // Compares the activation objects, not the ids, so another id that resolves to the same
        // object counts as well.
        layer.fastTanh = activation == Activation::get(activationId::fastTanh);

        layer.convWeights = position;
        position += P * C * K;
        layer.convBias = position;
        position += P;
        // One weight per row and no bias. The fixed width of 1 holds because check accepts no
        // condition size but 1.
        layer.inputMixin = { position, nullptr, 1, P };
        position += P;
        layer.oneByOne = { position, position + C * C, C, C };
        position += C * C + C;

        // Filled with zeros, so the first samples see silence as their past.
        layerBuffers.emplace_back(static_cast<size_t>(C) * static_cast<size_t>(layer.stride), 0.0f);
        // Points at the inner vector's heap storage, which stays put when the vector or the whole
        // LayerArray is moved.
        layer.history = layerBuffers.back().data();
        layers.push_back(layer);
    }

    plan.headRechannel = { position, p.headBias ? position + p.headSize * C : nullptr, C, p.headSize };
    position += p.headSize * C;
    if (p.headBias)
        position += p.headSize;
    plan.layers = layers.data();
}

void LayerArray::rewind() noexcept
{
    kernel::rewind(plan);
}

// The reference points into this object, so it is good only while the LayerArray stays at its
// address.
kernel::ArrayPlan& LayerArray::getPlan() noexcept
{
    plan.layers = layers.data();
    return plan;
}

size_t LayerArray::memoryBytes() const noexcept
{
    size_t bytes = sizeof(*this) + layers.capacity() * sizeof(Layer);
    for (const auto& buffer : layerBuffers)
        bytes += sizeof(buffer) + buffer.capacity() * sizeof(float);
    return bytes;
}

//==============================================================================
int64_t WaveNet::weightCount(const std::vector<LayerArrayParams>& arrays) noexcept
{
    int64_t count = 1; // the head scale
    for (const auto& p : arrays)
        count = limits::add(count, LayerArray::weightCount(p));
    return count;
}

std::string WaveNet::check(const std::vector<LayerArrayParams>& arrays, size_t numWeights)
{
    if (arrays.empty())
        return "WaveNet without layer arrays";

    int64_t memory = 0;
    for (size_t i = 0; i < arrays.size(); ++i)
    {
        const auto& p = arrays[i];
        // These tests come first because the size functions below rely on them: a kernel size of
        // 0, for instance, would make the span negative.
        if (p.inputSize < 1 || p.conditionSize != 1 || p.headSize < 1 || p.channels < 1 || p.kernelSize < 1)
            return "WaveNet layer array with unusable sizes";
        if (p.dilations.empty() || std::any_of(p.dilations.begin(), p.dilations.end(), [](int d) { return d < 1; }))
            return "WaveNet layer array without usable dilations";
        if (Activation::get(p.activation) == nullptr)
            return "WaveNet layer array with an unknown activation";
        // The first array takes the mono signal. Each later one takes its predecessor's channels
        // as input and needs as many channels as that one has head outputs: after 16 channels with
        // head size 8 must come input size 16 and 8 channels.
        if (i == 0 ? p.inputSize != 1 : (p.inputSize != arrays[i - 1].channels || p.channels != arrays[i - 1].headSize))
            return "WaveNet layer arrays do not connect";
        if (LayerArray::receptiveField(p) > limits::maxReceptiveField)
            return "WaveNet receptive field too long";
        memory = limits::add(memory, limits::multiply(LayerArray::historyFloats(p), sizeof(float)));
    }

    const int64_t needed = weightCount(arrays);
    if (needed > static_cast<int64_t>(numWeights))
        return "WaveNet weight list too short";
    // Covers history and weights in bytes; the scratch buffers are not part of this sum.
    if (limits::add(memory, limits::multiply(needed, sizeof(float))) > limits::maxModelBytes)
        return "WaveNet too large";
    return {};
}

WaveNet::WaveNet(const std::vector<LayerArrayParams>& arrays, float, const std::vector<float>& weights, double rate)
    : NeuralModel(rate), level(simd::activeLevel())
{
    // Has to come before the copy below, which reads as many weights as the arrays need without
    // testing the length again.
    if (const auto problem = check(arrays, weights.size()); ! problem.empty())
        throw std::invalid_argument(problem);

    const auto count = static_cast<size_t>(weightCount(arrays));
    // The layers point straight into this copy, so the caller's list may go away, but this vector
    // must keep its storage.
    parameters.assign(weights.begin(), weights.begin() + static_cast<std::ptrdiff_t>(count));

    const float* position = parameters.data();
    layerArrays.reserve(arrays.size());
    for (const auto& p : arrays)
        layerArrays.emplace_back(p, position);
    // The arrays have moved position past their own weights, leaving it on the one extra value
    // that weightCount includes.
    headScale = *position;

    prewarmLength = 1;
    size_t maxConvRows = 1, maxHeadRows = 1, maxChannels = 1;
    for (const auto& p : arrays)
    {
        // Stacked fields overlap by one sample: two arrays of 15 give 1 + 14 + 14 = 29.
        prewarmLength += static_cast<int>(LayerArray::receptiveField(p)) - 1;
        const auto P = static_cast<size_t>(convRows(p)), C = static_cast<size_t>(p.channels);
        maxConvRows = std::max(maxConvRows, P);
        maxHeadRows = std::max({ maxHeadRows, C, static_cast<size_t>(p.headSize) });
        maxChannels = std::max(maxChannels, C);
    }

    // Scratch of one chunk per row, each piece on its own cache lines.
    constexpr size_t chunk = kernel::chunkSize;
    // Sized for the largest array, since all arrays share the scratch. The order must match the
    // take calls below, which pick their sizes by index.
    const size_t pieces[] = { chunk, maxConvRows * chunk, maxHeadRows * chunk, maxHeadRows * chunk, maxChannels * chunk,
        maxChannels * chunk };
    size_t total = 0;
    for (const auto piece : pieces)
        total += roundUp(piece, 16);
    scratch.assign(total + 16, 0.0f);

    float* next = scratch.data();
    const auto take = [&next](size_t floats) {
        float* piece = next;
        next += roundUp(floats, 16);
        return piece;
    };
    network.condition = take(pieces[0]);
    network.z = take(pieces[1]);
    network.headIn = take(pieces[2]);
    network.headOut = take(pieces[3]);
    network.arrayIn = take(pieces[4]);
    network.arrayOut = take(pieces[5]);

    sources.assign(maxChannels, nullptr);
    targets.assign(std::max(maxChannels, maxHeadRows), nullptr);
    outRows.assign(maxChannels, nullptr);
    network.sources = sources.data();
    network.targets = targets.data();
    network.outRows = outRows.data();

    // Plan addresses are taken only after layerArrays is complete; an array added later could move
    // the others and leave these pointers dangling.
    for (auto& array : layerArrays)
        arrayPlans.push_back(&array.getPlan());
    network.numArrays = static_cast<int>(arrayPlans.size());
    network.arrays = arrayPlans.data();
    network.headScale = headScale;
    network.applyActivation = applyActivation;
    network.sigmoid = Activation::get(activationId::sigmoid);
}

WaveNet::~WaveNet() = default;

void WaveNet::process(const float* input, float* output, int numFrames)
{
    // With no frames the output is left untouched.
    if (numFrames > 0)
        kernel::process(level, network, input, output, numFrames);
}

size_t WaveNet::memoryBytes() const noexcept
{
    size_t bytes = sizeof(*this) + parameters.capacity() * sizeof(float) + scratch.capacity() * sizeof(float)
                   + sources.capacity() * sizeof(const float*)
                   + (targets.capacity() + outRows.capacity()) * sizeof(float*)
                   + arrayPlans.capacity() * sizeof(kernel::ArrayPlan*);
    // Each array counts its own object size too, so the storage of layerArrays is not added
    // separately.
    for (const auto& array : layerArrays)
        bytes += array.memoryBytes();
    return bytes;
}

} // namespace nmdl::wavenet
