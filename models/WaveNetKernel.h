#pragma once

#include "models/Conv1x1.h"
#include "models/SimdLevel.h"

// The WaveNet's inner loops, built once per instruction set. This header is shared with those
// translation units and therefore holds plain data only: no standard-library types.

namespace nmdl
{
float fastTanh(float x) noexcept; // Activation.h
}

namespace nmdl::wavenet::kernel
{

/** Columns computed per step. Every layer buffer keeps this many columns of room at its end. */
constexpr int chunkSize = 16;

/** Applies a shared activation(anything but the fast tanh, which the kernels inline). */
using ApplyFunction = void (*)(const void* activation, float* data, int count);

} // namespace nmdl::wavenet::kernel

namespace nmdl::wavenet
{

/** One layer of a layer array (one dilation), as the kernels run it. */
struct Layer
{
    const float* convWeights; // the dilated convolution, P rows of C * K: W_k(o, c) at o * C * K + c * K + k
    const float* convBias;    // P
    Conv1x1 inputMixin;       // P x 1 (the condition has one row), no bias
    Conv1x1 oneByOne;         // C x C, with bias
    float* history;           // C rows of `stride` floats: this layer's input
    int stride;
    int span; // (K - 1) * dilation: columns of history the convolution reads
    int dilation;
    const void* activation; // the shared activation instance
    bool fastTanh;          // the activation is the fast tanh
    bool gated;
};

} // namespace nmdl::wavenet

namespace nmdl::wavenet::kernel
{

struct ArrayPlan
{
    int inputSize;
    int channels;
    int headSize;
    int kernelSize;
    int numLayers;
    int lastColumn;        // receptive field - 1: where bufferStart returns after a rewind
    int endColumn;         // the logical column count of every layer buffer
    int bufferStart;       // logical column of the next block
    Conv1x1 rechannel;     // C x inputSize, no bias
    Conv1x1 headRechannel; // headSize x C, bias when the array has a head bias
    Layer* layers;
};

struct NetworkPlan
{
    int numArrays;
    ArrayPlan* const* arrays;
    float headScale;
    ApplyFunction applyActivation;
    const void* sigmoid;
    // Scratch, chunkSize columns per row.
    float* condition; // 1 row
    float* z;         // max P rows
    float* headIn;    // max head rows
    float* headOut;
    float* arrayIn; // max C rows
    float* arrayOut;
    const float** sources; // max C pointers
    float** targets;       // max C or head rows pointers
    float** outRows;       // max C pointers
};

/** Renders numFrames samples; input and output may be the same buffer. */
void process(simd::Level level, NetworkPlan& plan, const float* input, float* output, int numFrames) noexcept;

/** Moves each layer's history to the front of its buffer(exposed for tests of the rewind). */
void rewind(ArrayPlan& array) noexcept;

/** The fast tanh over count floats, in place. */
void fastTanh(simd::Level level, float* data, int count) noexcept;

// Per-instruction-set entry points.
void processSse2(NetworkPlan& plan, const float* input, float* output, int numFrames) noexcept;
void processAvx2(NetworkPlan& plan, const float* input, float* output, int numFrames) noexcept;
void fastTanhSse2(float* data, int count) noexcept;
void fastTanhAvx2(float* data, int count) noexcept;

} // namespace nmdl::wavenet::kernel
