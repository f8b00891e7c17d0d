#pragma once

// Body of the WaveNet kernels, included by one translation unit per instruction set. Each of those
// instantiates Kernels<S> with a vector type of its own that has internal linkage, so the copies
// built for different instruction sets never meet at link time. Keep this header free of
// standard-library code for the same reason.

#include "models/WaveNetKernel.h"

namespace nmdl::wavenet::kernel
{

template <class S>
struct Kernels
{
    using F = typename S::F;
    static constexpr int lanes = S::lanes;
    static constexpr int vectors = chunkSize / lanes;
    static constexpr int tileRows = S::tileRows;

    static_assert(chunkSize % lanes == 0);

    // dst[r][0, chunk) += sum over i of W[r * wStride + i] * src[i][0, chunk), for R rows at once.
    template <int R>
    static void accumulateTile(const float* W, int wStride, int inner, const float* const* src, float* const* dst) noexcept
    {
        F acc[R][vectors];
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
#pragma GCC unroll 8
            for (int v = 0; v < vectors; ++v)
                acc[r][v] = S::load(dst[r] + v * lanes);

        for (int i = 0; i < inner; ++i)
        {
            const float* column = src[i];
            F x[vectors];
#pragma GCC unroll 8
            for (int v = 0; v < vectors; ++v)
                x[v] = S::load(column + v * lanes);

#pragma GCC unroll 8
            for (int r = 0; r < R; ++r)
            {
                const F w = S::broadcast(W + r * wStride + i);
#pragma GCC unroll 8
                for (int v = 0; v < vectors; ++v)
                    acc[r][v] = S::multiplyAdd(w, x[v], acc[r][v]);
            }
        }

#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
#pragma GCC unroll 8
            for (int v = 0; v < vectors; ++v)
                S::store(dst[r] + v * lanes, acc[r][v]);
    }

    template <int R>
    static void accumulateRest(int rest, const float* W, int wStride, int inner, const float* const* src, float* const* dst) noexcept
    {
        if constexpr(R > 0)
        {
            if (rest == R)
                accumulateTile<R>(W, wStride, inner, src, dst);
            else
                accumulateRest<R - 1>(rest, W, wStride, inner, src, dst);
        }
    }

    static void accumulate(const float* W, int wStride, int rows, int inner, const float* const* src, float* const* dst) noexcept
    {
        int r = 0;
        for (; r + tileRows <= rows; r += tileRows)
            accumulateTile<tileRows>(W + r * wStride, wStride, inner, src, dst + r);
        accumulateRest<tileRows - 1>(rows - r, W + r * wStride, wStride, inner, src, dst + r);
    }

    static void fill(float* row, float value) noexcept
    {
        const F v = S::broadcast(&value);
#pragma GCC unroll 8
        for (int i = 0; i < vectors; ++i)
            S::store(row + i * lanes, v);
    }

    static void fastTanhRun(float* data, int count) noexcept
    {
        int i = 0;
        for (; i + lanes <= count; i += lanes)
            S::store(data + i, S::fastTanh(S::load(data + i)));
        for (; i < count; ++i)
            data[i] = nmdl::fastTanh(data[i]);
    }

    static float* historyAt(const ArrayPlan& array, const LayerPlan& layer, int row, int column) noexcept
    {
        return layer.history + row * layer.stride + (column - (array.lastColumn - layer.span));
    }

    static void runLayer(const NetworkPlan& net, const ArrayPlan& array, int index, float* layerOut) noexcept
    {
        const LayerPlan& layer = array.layers[index];
        const int C = array.channels, K = array.kernelSize;
        const int P = layer.gated ? 2 * C : C;
        const int b = array.bufferStart;
        float* z = net.z;

        // Dilated convolution plus the condition mix-in.
        for (int c = 0; c < C; ++c)
        {
            const float* row = historyAt(array, layer, c, b);
            for (int k = 0; k < K; ++k)
                net.sources[c * K + k] = row + (k + 1 - K) * layer.dilation;
        }
        for (int o = 0; o < P; ++o)
        {
            const F bias = S::broadcast(layer.convBias + o);
            const F mix = S::broadcast(layer.mixinWeights + o);
            float* zRow = z + o * chunkSize;
#pragma GCC unroll 8
            for (int v = 0; v < vectors; ++v)
                S::store(zRow + v * lanes, S::multiplyAdd(mix, S::load(net.condition + v * lanes), bias));
            net.targets[o] = zRow;
        }
        accumulate(layer.convWeights, C * K, P, C * K, net.sources, net.targets);

        // Activation (gated: the top half times the sigmoid of the bottom half).
        const int activated = layer.gated ? C : P;
        if (layer.fastTanh)
            fastTanhRun(z, activated * chunkSize);
        else
            net.applyActivation(layer.activation, z, activated * chunkSize);

        if (layer.gated)
        {
            float* gate = z + C * chunkSize;
            net.applyActivation(net.sigmoid, gate, C * chunkSize);
            for (int i = 0; i < C * chunkSize; i += lanes)
                S::store(z + i, S::multiply(S::load(z + i), S::load(gate + i)));
        }

        // Skip path into the head sum.
        for (int i = 0; i < C * chunkSize; i += lanes)
            S::store(net.headIn + i, S::add(S::load(net.headIn + i), S::load(z + i)));

        // 1x1 convolution plus the residual path.
        for (int o = 0; o < C; ++o)
        {
            const float* residual = historyAt(array, layer, o, b);
            float* out = layerOut != nullptr ? layerOut + o * chunkSize
                                             : historyAt(array, array.layers[index + 1], o, b);
            const F bias = S::broadcast(layer.outBias + o);
#pragma GCC unroll 8
            for (int v = 0; v < vectors; ++v)
                S::store(out + v * lanes, S::add(S::load(residual + v * lanes), bias));
            net.targets[o] = out;
            net.sources[o] = z + o * chunkSize;
        }
        accumulate(layer.outWeights, C, C, C, net.sources, net.targets);
    }

    static void runArray(NetworkPlan& net, ArrayPlan& array, const float* in) noexcept
    {
        const int C = array.channels;
        const int b = array.bufferStart;

        // Rechannel the array's input into the first layer's buffer.
        for (int i = 0; i < array.inputSize; ++i)
            net.sources[i] = in + i * chunkSize;
        for (int c = 0; c < C; ++c)
        {
            float* row = historyAt(array, array.layers[0], c, b);
            fill(row, 0.0f);
            net.targets[c] = row;
        }
        accumulate(array.rechannelWeights, array.inputSize, C, array.inputSize, net.sources, net.targets);

        for (int j = 0; j < array.numLayers; ++j)
            runLayer(net, array, j, j + 1 == array.numLayers ? net.arrayOut : nullptr);

        // Mix the head sum down into the next array's head input.
        for (int h = 0; h < array.headSize; ++h)
        {
            float* row = net.headOut + h * chunkSize;
            fill(row, array.headBias != nullptr ? array.headBias[h] : 0.0f);
            net.targets[h] = row;
        }
        for (int c = 0; c < C; ++c)
            net.sources[c] = net.headIn + c * chunkSize;
        accumulate(array.headWeights, C, array.headSize, C, net.sources, net.targets);
    }

    static void process(NetworkPlan& net, const float* input, float* output, int numFrames) noexcept
    {
        const F scale = S::broadcast(&net.headScale);

        for (int done = 0; done < numFrames;)
        {
            const int n = numFrames - done < chunkSize ? numFrames - done : chunkSize;

            for (int a = 0; a < net.numArrays; ++a)
                if (net.arrays[a]->bufferStart + chunkSize > net.arrays[a]->endColumn)
                    rewind(*net.arrays[a]);

            // A short last chunk is padded with silence; the extra columns are overwritten by the
            // next block before anything reads them.
            for (int t = 0; t < chunkSize; ++t)
                net.condition[t] = t < n ? input[done + t] : 0.0f;

            const int headRows = net.arrays[0]->channels;
            for (int h = 0; h < headRows; ++h)
                fill(net.headIn + h * chunkSize, 0.0f);

            const float* arrayInput = net.condition;
            for (int a = 0; a < net.numArrays; ++a)
            {
                runArray(net, *net.arrays[a], arrayInput);
                arrayInput = net.arrayOut;
                swap(net.arrayIn, net.arrayOut);
                swap(net.headIn, net.headOut);
            }

            float scaled[chunkSize];
#pragma GCC unroll 8
            for (int v = 0; v < vectors; ++v)
                S::store(scaled + v * lanes, S::multiply(S::load(net.headIn + v * lanes), scale));
            for (int t = 0; t < n; ++t)
                output[done + t] = scaled[t];

            for (int a = 0; a < net.numArrays; ++a)
                net.arrays[a]->bufferStart += n;
            done += n;
        }
    }

    static void swap(float*& x, float*& y) noexcept
    {
        float* t = x;
        x = y;
        y = t;
    }
};

} // namespace nmdl::wavenet::kernel
