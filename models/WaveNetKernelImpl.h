#pragma once

// Body of the WaveNet kernels, included by one translation unit per instruction set. Each of those
// instantiates Kernels<S> with a vector type of its own that has internal linkage, so the copies
// built for different instruction sets never meet at link time. Keep this header free of
// standard-library code for the same reason.
//
// The network is computed chunk by chunk, chunkSize columns at a time through every layer of every
// array: each column depends only on earlier columns, so this gives the same results as layer by
// layer over the whole block while the working set stays in the first-level cache. Every column is
// computed by the same operations in the same order whatever the block sizes, so the output does
// not depend on how the signal is cut into blocks.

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

    //==============================================================================
    // Matrix products on one chunk. Rows of chunk-sized scratch are chunkSize floats apart.

    // out[r] = init[r] + sum over i of W[r][i] * in[i], for R rows at once; in[i] is chunk row i.
    template <int R>
    static void productTile(const float* W, int inner, const float* in, const float* const* init, const float* bias,
        float* const* out) noexcept
    {
        F acc[R][vectors];
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
        {
            const F b = bias != nullptr ? S::broadcast(bias + r) : S::zero();
#pragma GCC unroll 8
            for (int v = 0; v < vectors; ++v)
                acc[r][v] = init != nullptr ? S::add(S::load(init[r] + v * lanes), b) : b;
        }

        for (int i = 0; i < inner; ++i)
        {
            F x[vectors];
#pragma GCC unroll 8
            for (int v = 0; v < vectors; ++v)
                x[v] = S::load(in + i * chunkSize + v * lanes);
#pragma GCC unroll 8
            for (int r = 0; r < R; ++r)
            {
                const F w = S::broadcast(W + r * inner + i);
#pragma GCC unroll 8
                for (int v = 0; v < vectors; ++v)
                    acc[r][v] = S::multiplyAdd(w, x[v], acc[r][v]);
            }
        }

#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
#pragma GCC unroll 8
            for (int v = 0; v < vectors; ++v)
                S::store(out[r] + v * lanes, acc[r][v]);
    }

    // The dilated convolution of one layer for R output rows: z[r] = bias + mix * condition +
    // sum over c, k of W_k(r, c) * x[c][column + (k + 1 - K) * dilation]. x points at row 0, column
    // b of the layer's history.
    template <int R, int K>
    static void convolutionTile(const float* W, const float* bias, const float* mix, const float* condition,
        const float* x, int stride, int C, int kernelSize, int dilation, float* z) noexcept
    {
        const int taps = K > 0 ? K : kernelSize;
        F acc[R][vectors];
        F cond[vectors];
#pragma GCC unroll 8
        for (int v = 0; v < vectors; ++v)
            cond[v] = S::load(condition + v * lanes);
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
        {
            const F b = S::broadcast(bias + r), m = S::broadcast(mix + r);
#pragma GCC unroll 8
            for (int v = 0; v < vectors; ++v)
                acc[r][v] = S::multiplyAdd(m, cond[v], b);
        }

        const int rowLength = C * taps;
        for (int c = 0; c < C; ++c)
        {
            const float* row = x + c * stride - (taps - 1) * dilation;
            const float* weights = W + c * taps;
#pragma GCC unroll 4
            for (int k = 0; k < taps; ++k)
            {
                const float* column = row + k * dilation;
                F in[vectors];
#pragma GCC unroll 8
                for (int v = 0; v < vectors; ++v)
                    in[v] = S::load(column + v * lanes);
#pragma GCC unroll 8
                for (int r = 0; r < R; ++r)
                {
                    const F w = S::broadcast(weights + r * rowLength + k);
#pragma GCC unroll 8
                    for (int v = 0; v < vectors; ++v)
                        acc[r][v] = S::multiplyAdd(w, in[v], acc[r][v]);
                }
            }
        }

#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
#pragma GCC unroll 8
            for (int v = 0; v < vectors; ++v)
                S::store(z + r * chunkSize + v * lanes, acc[r][v]);
    }

    // Runs a row tile function over all rows: full tiles of tileRows, then the remainder.
    template <template <int> class Tile, class... Args>
    static void forRowTiles(int rows, Args... args) noexcept
    {
        int r = 0;
        for (; r + tileRows <= rows; r += tileRows)
            Tile<tileRows>::run(r, args...);
        remainderTile<Tile, tileRows - 1>(r, rows - r, args...);
    }

    template <template <int> class Tile, int R, class... Args>
    static void remainderTile(int first, int rest, Args... args) noexcept
    {
        if constexpr (R > 0)
        {
            if (rest == R)
                Tile<R>::run(first, args...);
            else
                remainderTile<Tile, R - 1>(first, rest, args...);
        }
    }

    template <int R>
    struct Product
    {
        // Rows first .. first + R - 1 of out = init + bias + W * in.
        static void run(int first, const float* W, int inner, const float* in, const float* const* init,
            const float* bias, float* const* out) noexcept
        {
            productTile<R>(W + first * inner, inner, in, init != nullptr ? init + first : nullptr,
                bias != nullptr ? bias + first : nullptr, out + first);
        }
    };

    template <int R>
    struct Convolution
    {
        static void run(
            int first, const Layer* layer, int C, int K, const float* condition, const float* x, float* z) noexcept
        {
            const float* W = layer->convWeights + first * C * K;
            if (K == 3)
                convolutionTile<R, 3>(W, layer->convBias + first, layer->inputMixin.weight + first, condition, x,
                    layer->stride, C, K, layer->dilation, z + first * chunkSize);
            else
                convolutionTile<R, 0>(W, layer->convBias + first, layer->inputMixin.weight + first, condition, x,
                    layer->stride, C, K, layer->dilation, z + first * chunkSize);
        }
    };

    //==============================================================================
    static void fastTanhRun(float* data, int count) noexcept
    {
        int i = 0;
        for (; i + lanes <= count; i += lanes)
            S::store(data + i, S::fastTanh(data + i));
        for (; i < count; ++i)
            data[i] = nmdl::fastTanh(data[i]);
    }

    // z = fastTanh(z) and head += z over count floats (a multiple of the vector width).
    static void fastTanhIntoHead(float* z, float* head, int count) noexcept
    {
        for (int i = 0; i < count; i += lanes)
        {
            const F activated = S::fastTanh(z + i);
            S::store(z + i, activated);
            S::store(head + i, S::add(S::load(head + i), activated));
        }
    }

    static float* historyAt(const ArrayPlan& array, const Layer& layer, int row, int column) noexcept
    {
        return layer.history + row * layer.stride + (column - (array.lastColumn - layer.span));
    }

    static void runLayer(const NetworkPlan& net, const ArrayPlan& array, int index, float* const* layerOut) noexcept
    {
        const Layer& layer = array.layers[index];
        const int C = array.channels, K = array.kernelSize;
        const int P = layer.gated ? 2 * C : C;
        const int b = array.bufferStart;
        float* z = net.z;

        forRowTiles<Convolution>(P, &layer, C, K, static_cast<const float*>(net.condition),
            static_cast<const float*>(historyAt(array, layer, 0, b)), z);

        // Activation (gated: the top half times the sigmoid of the bottom half) and the skip path
        // into the head sum.
        if (layer.fastTanh && ! layer.gated)
        {
            fastTanhIntoHead(z, net.headIn, C * chunkSize);
        }
        else
        {
            if (layer.fastTanh)
                fastTanhRun(z, C * chunkSize);
            else
                net.applyActivation(layer.activation, z, C * chunkSize);

            if (layer.gated)
            {
                float* gate = z + C * chunkSize;
                net.applyActivation(net.sigmoid, gate, C * chunkSize);
                for (int i = 0; i < C * chunkSize; i += lanes)
                    S::store(z + i, S::multiply(S::load(z + i), S::load(gate + i)));
            }

            for (int i = 0; i < C * chunkSize; i += lanes)
                S::store(net.headIn + i, S::add(S::load(net.headIn + i), S::load(z + i)));
        }

        // 1x1 convolution plus the residual path, into the next layer's history or the output.
        const float** residual = net.sources;
        float** out = net.targets;
        for (int o = 0; o < C; ++o)
        {
            residual[o] = historyAt(array, layer, o, b);
            out[o] = layerOut != nullptr ? layerOut[o] : historyAt(array, array.layers[index + 1], o, b);
        }
        forRowTiles<Product>(C, layer.oneByOne.weight, C, static_cast<const float*>(z),
            static_cast<const float* const*>(residual), layer.oneByOne.bias, static_cast<float* const*>(out));
    }

    static void runArray(NetworkPlan& net, ArrayPlan& array, const float* in) noexcept
    {
        const int C = array.channels;
        const int b = array.bufferStart;

        // Rechannel the array's input into the first layer's history.
        float** first = net.targets;
        for (int c = 0; c < C; ++c)
            first[c] = historyAt(array, array.layers[0], c, b);
        forRowTiles<Product>(C, array.rechannel.weight, array.rechannel.inChannels, in,
            static_cast<const float* const*>(nullptr), static_cast<const float*>(nullptr),
            static_cast<float* const*>(first));

        float** outRows = net.outRows;
        for (int c = 0; c < C; ++c)
            outRows[c] = net.arrayOut + c * chunkSize;
        for (int j = 0; j < array.numLayers; ++j)
            runLayer(net, array, j, j + 1 == array.numLayers ? outRows : nullptr);

        // Mix the head sum down into the next array's head input.
        float** headRows = net.targets;
        for (int h = 0; h < array.headSize; ++h)
            headRows[h] = net.headOut + h * chunkSize;
        forRowTiles<Product>(array.headSize, array.headRechannel.weight, C, static_cast<const float*>(net.headIn),
            static_cast<const float* const*>(nullptr), array.headRechannel.bias, static_cast<float* const*>(headRows));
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
            for (int i = 0; i < headRows * chunkSize; i += lanes)
                S::store(net.headIn + i, S::zero());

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
