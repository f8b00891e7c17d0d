/*
 * Computes the output of three kinds of network over a whole input signal in double precision.
 * Each entry point walks one flat weight list through a WeightStream, so the order of the read
 * loops is the weight layout: moving, adding or skipping a read shifts every value after it.
 * waveNet and convNet turn whole signals into whole signals layer by layer, while lstm goes sample
 * by sample because its states feed back. The first two share activate and at; lstm calls fastTanh
 * directly.
 */
#include "ReferenceModels.h"

#include <cmath>
#include <cstddef>

namespace reference
{
namespace
{
using Signal = std::vector<double>;   // one channel over time
using Channels = std::vector<Signal>; // rows are channels

// Holds a reference, so the weight vector must outlive the stream. A list that is too short throws
// std::out_of_range from at(); values left over at the end are not reported.
struct WeightStream
{
    const std::vector<float>& weights;
    size_t position = 0;
    double next() { return weights.at(position++); }
};

// Rational approximation of tanh. The x factor gives the sign and the rest depends on the
// magnitude, so the function is odd. For x = 1 it yields about 6.6255 / 8.6966 = 0.7618, against
// 0.7616 for tanh. For large inputs it tends to about 1.008 and not to 1.
double fastTanh(double x)
{
    const double a = std::fabs(x), s = x * x;
    const double numerator
        = x * ((0.821226666969744 * a + 0.893229853513558) * s + 2.45550750702956 * a + 2.45550750702956);
    const double d = std::fabs(x * 0.8146427 * a + x);
    return numerator / (2.44506634652299 + (s + 2.44506634652299) * d);
}

// Value of a signal at time t, silence before the start.
double at(const Signal& signal, long t)
{
    // A negative t cast to size_t would become a huge index. The upper end is unchecked, so
    // callers keep t below the signal length.
    return t < 0 ? 0.0 : signal[static_cast<size_t>(t)];
}
} // namespace

double activate(int id, double x, bool fastTanhForId1)
{
    switch (id)
    {
        case 1: return fastTanhForId1 ? fastTanh(x) : std::tanh(x);
        case 2: return std::fmin(1.0, std::fmax(-1.0, x));
        case 3: return fastTanh(x);
        case 4: return x > 0.0 ? x : 0.0;
        case 5: return x > 0.0 ? x : 0.01 * x;
        case 6: return 1.0 / (1.0 + std::exp(-x));
        // An unknown id acts as a linear activation.
        default: return x;
    }
}

// Needs at least one array, since the head is sized from the first. Weights are read array by
// array (rechannel, layers, head rechannel), then one final head scale.
std::vector<double> waveNet(const std::vector<WaveNetArray>& arrays, const std::vector<float>& weights,
    const std::vector<float>& input, bool fastTanhForId1)
{
    const size_t T = input.size();
    WeightStream w { weights };
    // Every layer of every array mixes in this raw input, while arrayInput is replaced after each
    // array.
    const Signal condition(input.begin(), input.end());

    Channels arrayInput { condition };
    // Later arrays add to the previous array's headOut instead, so a headSize must cover the
    // channels of the array that follows.
    Channels head(static_cast<size_t>(arrays.front().channels), Signal(T, 0.0));

    for (const auto& a : arrays)
    {
        // A gated layer computes twice the rows: with C = 3, rows 0 to 2 carry the signal and rows
        // 3 to 5 their gates.
        const int C = a.channels, P = a.gated ? 2 * C : C;

        // Rechannel: C x inputSize, no bias.
        Channels x(static_cast<size_t>(C), Signal(T, 0.0));
        for (int c = 0; c < C; ++c)
            for (int i = 0; i < a.inputSize; ++i)
            {
                // Read outside the time loop, as one weight serves all samples.
                const double weight = w.next();
                for (size_t t = 0; t < T; ++t)
                    x[static_cast<size_t>(c)][t] += weight * arrayInput[static_cast<size_t>(i)][t];
            }

        for (const int d : a.dilations)
        {
            // Dilated convolution weights W_k(o, c) for o, c, k; then the bias.
            std::vector<std::vector<std::vector<double>>> conv(
                static_cast<size_t>(P), std::vector<std::vector<double>>(static_cast<size_t>(C),
                                            std::vector<double>(static_cast<size_t>(a.kernelSize))));
            for (auto& row : conv)
                for (auto& taps : row)
                    for (auto& tap : taps)
                        tap = w.next();
            std::vector<double> convBias(static_cast<size_t>(P)),
                mixin(static_cast<size_t>(P) * static_cast<size_t>(a.conditionSize));
            for (auto& b : convBias)
                b = w.next();
            // The condition is a single signal, so with a conditionSize of 1 entry o is the weight
            // for row o.
            for (auto& m : mixin)
                m = w.next();
            std::vector<double> out(static_cast<size_t>(C) * static_cast<size_t>(C)), outBias(static_cast<size_t>(C));
            for (auto& o : out)
                o = w.next();
            for (auto& b : outBias)
                b = w.next();

            Channels z(static_cast<size_t>(P), Signal(T, 0.0));
            for (int o = 0; o < P; ++o)
                for (size_t t = 0; t < T; ++t)
                {
                    double sum = convBias[static_cast<size_t>(o)] + mixin[static_cast<size_t>(o)] * condition[t];
                    // The last tap reads the current sample and earlier taps reach back in steps
                    // of d: kernelSize 3 and d = 4 read t - 8, t - 4 and t.
                    for (int c = 0; c < C; ++c)
                        for (int k = 0; k < a.kernelSize; ++k)
                            sum += conv[static_cast<size_t>(o)][static_cast<size_t>(c)][static_cast<size_t>(k)]
                                   * at(x[static_cast<size_t>(c)], static_cast<long>(t) + (k + 1 - a.kernelSize) * d);
                    z[static_cast<size_t>(o)][t] = sum;
                }

            Channels activated(static_cast<size_t>(C), Signal(T));
            for (int c = 0; c < C; ++c)
                for (size_t t = 0; t < T; ++t)
                {
                    // Row c is multiplied by the sigmoid of row C + c when gated, which brings P
                    // rows back to C.
                    double v = activate(a.activation, z[static_cast<size_t>(c)][t], fastTanhForId1);
                    if (a.gated)
                        v *= activate(6, z[static_cast<size_t>(C + c)][t], false);
                    activated[static_cast<size_t>(c)][t] = v;
                }

            Channels next(static_cast<size_t>(C), Signal(T));
            for (int o = 0; o < C; ++o)
                for (size_t t = 0; t < T; ++t)
                {
                    // The head collects the activated signal before the output weights apply,
                    // summed over all layers. The layer input is added to the weighted sum as a
                    // residual and feeds the next layer.
                    head[static_cast<size_t>(o)][t] += activated[static_cast<size_t>(o)][t];
                    double sum = x[static_cast<size_t>(o)][t] + outBias[static_cast<size_t>(o)];
                    for (int c = 0; c < C; ++c)
                        sum += out[static_cast<size_t>(o * C + c)] * activated[static_cast<size_t>(c)][t];
                    next[static_cast<size_t>(o)][t] = sum;
                }
            x = std::move(next);
        }

        // Head rechannel: headSize x C, then the optional bias.
        std::vector<double> headWeights(static_cast<size_t>(a.headSize) * static_cast<size_t>(C));
        for (auto& h : headWeights)
            h = w.next();
        Channels headOut(static_cast<size_t>(a.headSize), Signal(T, 0.0));
        for (int h = 0; h < a.headSize; ++h)
            for (size_t t = 0; t < T; ++t)
            {
                double sum = 0.0;
                for (int c = 0; c < C; ++c)
                    sum += headWeights[static_cast<size_t>(h * C + c)] * head[static_cast<size_t>(c)][t];
                headOut[static_cast<size_t>(h)][t] = sum;
            }
        // Without the flag the list holds no bias, and a read here would take the next array's
        // first weight or the head scale.
        if (a.headBias)
            for (auto& row : headOut)
            {
                const double bias = w.next();
                for (auto& v : row)
                    v += bias;
            }

        arrayInput = std::move(x);
        head = std::move(headOut);
    }

    // Comes after all arrays in the list. Only head row 0 becomes output.
    const double headScale = w.next();
    std::vector<double> output(T);
    for (size_t t = 0; t < T; ++t)
        output[t] = head[0][t] * headScale;
    return output;
}

// Runs each sample through all layers before the next one, as every layer needs its own h and c
// from the sample before.
std::vector<double> lstm(int numLayers, int H, const std::vector<float>& weights, const std::vector<float>& input)
{
    struct Layer
    {
        int I;
        std::vector<std::vector<double>> W; // 4H x (I + H)
        std::vector<double> b, h, c;
    };

    WeightStream w { weights };
    std::vector<Layer> layers;
    for (int l = 0; l < numLayers; ++l)
    {
        Layer layer;
        // The first layer sees one sample, later ones the H outputs below them. With H = 3, W is
        // 12 x 4 in the first layer and 12 x 6 afterwards.
        layer.I = l == 0 ? 1 : H;
        layer.W.assign(static_cast<size_t>(4 * H), std::vector<double>(static_cast<size_t>(layer.I + H)));
        for (auto& row : layer.W)
            for (auto& v : row)
                v = w.next();
        for (int i = 0; i < 4 * H; ++i)
            layer.b.push_back(w.next());
        // The starting states are part of each layer's weights, after its biases.
        for (int i = 0; i < H; ++i)
            layer.h.push_back(w.next());
        for (int i = 0; i < H; ++i)
            layer.c.push_back(w.next());
        layers.push_back(std::move(layer));
    }
    std::vector<double> headWeights;
    for (int i = 0; i < H; ++i)
        headWeights.push_back(w.next());
    const double headBias = w.next();

    // Uses sigmoid(v) = (tanh(v / 2) + 1) / 2 with the fast tanh, so v = 0 gives exactly 0.5.
    const auto sigma = [](double v) { return 0.5 * (fastTanh(0.5 * v) + 1.0); };

    std::vector<double> output;
    for (const float sample : input)
    {
        // With no layers the input passes through, yet the head weights and bias above must still
        // be in the list.
        if (layers.empty())
        {
            output.push_back(sample);
            continue;
        }
        std::vector<double> layerInput { sample };
        for (auto& layer : layers)
        {
            std::vector<double> xh = layerInput;
            xh.insert(xh.end(), layer.h.begin(), layer.h.end());
            // Four blocks of H rows: input gate, forget gate, candidate, output gate. All are
            // computed from the old h before the loop below overwrites it.
            std::vector<double> g(static_cast<size_t>(4 * H));
            for (size_t r = 0; r < g.size(); ++r)
            {
                g[r] = layer.b[r];
                for (size_t c = 0; c < xh.size(); ++c)
                    g[r] += layer.W[r][c] * xh[c];
            }
            for (size_t j = 0; j < static_cast<size_t>(H); ++j)
            {
                // The cell is updated first because the new h is read from the new c.
                layer.c[j] = sigma(g[static_cast<size_t>(H) + j]) * layer.c[j]
                             + sigma(g[j]) * fastTanh(g[2 * static_cast<size_t>(H) + j]);
                layer.h[j] = sigma(g[3 * static_cast<size_t>(H) + j]) * fastTanh(layer.c[j]);
            }
            layerInput = layer.h;
        }
        double y = headBias;
        for (size_t j = 0; j < headWeights.size(); ++j)
            y += headWeights[j] * layerInput[j];
        output.push_back(y);
    }
    return output;
}

// Each layer is a two-tap dilated convolution, an optional normalisation and the activation; a
// weighted sum of the last layer's channels gives the output.
std::vector<double> convNet(int C, const std::vector<int>& dilations, bool batchnorm, int activation,
    const std::vector<float>& weights, const std::vector<float>& input)
{
    const size_t T = input.size();
    WeightStream w { weights };
    Channels x { Signal(input.begin(), input.end()) };

    for (const int d : dilations)
    {
        const size_t in = x.size();
        // W_k(o, c) for o, c, k = 0, 1; tap 0 reads d samples back.
        std::vector<double> conv(static_cast<size_t>(C) * in * 2);
        for (auto& v : conv)
            v = w.next();
        // The neutral values let one formula serve both cases: bias stays 0 with batchnorm, scale
        // 1 and shift 0 without.
        std::vector<double> bias(static_cast<size_t>(C), 0.0), scale(static_cast<size_t>(C), 1.0),
            shift(static_cast<size_t>(C), 0.0);
        if (! batchnorm)
            for (auto& b : bias)
                b = w.next();
        else
        {
            // Each vector is stored whole, one after the other, with a single epsilon last, so all
            // reads must finish before scale is computed.
            std::vector<double> mean, variance, weight, beta;
            for (int c = 0; c < C; ++c)
                mean.push_back(w.next());
            for (int c = 0; c < C; ++c)
                variance.push_back(w.next());
            for (int c = 0; c < C; ++c)
                weight.push_back(w.next());
            for (int c = 0; c < C; ++c)
                beta.push_back(w.next());
            const double epsilon = w.next();
            for (size_t c = 0; c < static_cast<size_t>(C); ++c)
            {
                // Folds (v - mean) / sqrt(variance + epsilon) * weight + beta into v * scale +
                // shift. With mean 4, variance 3, epsilon 1, weight 2 and beta 1, scale is 1 and
                // shift is -3, so v = 5 gives 2 either way.
                scale[c] = weight[c] / std::sqrt(epsilon + variance[c]);
                shift[c] = beta[c] - mean[c] * scale[c];
            }
        }

        Channels y(static_cast<size_t>(C), Signal(T));
        for (size_t o = 0; o < static_cast<size_t>(C); ++o)
            for (size_t t = 0; t < T; ++t)
            {
                double sum = bias[o];
                for (size_t c = 0; c < in; ++c)
                    sum += conv[(o * in + c) * 2] * at(x[c], static_cast<long>(t) - d)
                           + conv[(o * in + c) * 2 + 1] * x[c][t];
                y[o][t] = activate(activation, sum * scale[o] + shift[o], false);
            }
        x = std::move(y);
    }

    // The head reads C rows of x. With no dilations x is still the single input row, so C must
    // then be 1.
    std::vector<double> headWeights;
    for (int c = 0; c < C; ++c)
        headWeights.push_back(w.next());
    const double headBias = w.next();
    std::vector<double> output(T);
    for (size_t t = 0; t < T; ++t)
    {
        output[t] = headBias;
        for (size_t c = 0; c < static_cast<size_t>(C); ++c)
            output[t] += headWeights[c] * x[c][t];
    }
    return output;
}

} // namespace reference
