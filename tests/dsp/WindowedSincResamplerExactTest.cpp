// The vector kernels of the converter against a plain one written step by step: every output
// must match bit for bit, over long streams, for every kernel the machine can run.
#include <gtest/gtest.h>

#include "dsp/InternalRateResampler.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <random>
#include <utility>
#include <vector>

namespace
{
// The converter computed the obvious way: one output at a time, one product at a time, with the
// input kept as a plain history instead of a mirrored ring.
class PlainResampler
{
public:
    PlainResampler(int inputRate, int outputRate, int numChannels) : history(size_t(numChannels))
    {
        int a = inputRate, b = outputRate;
        while (b != 0)
            a = std::exchange(b, a % b);
        up = outputRate / a;
        down = inputRate / a;

        constexpr double pi = 3.141592653589793, piSquared = 9.869604401089358;
        for (int r = 0; r <= 8192; ++r)
            for (int k = 0; k < 24; ++k)
            {
                const double x = double(k) + double(r) * (1.0 / 8192.0) - 12.0;
                value[size_t(r)][size_t(k)]
                    = std::abs(x) < 1e-7
                          ? 1.0f
                          : float(std::sin(pi * x / 12.0) * (std::sin(pi * x) * 12.0) / (x * piSquared * x));
            }
        for (int r = 0; r <= 8192; ++r)
            for (int k = 0; k < 24; ++k)
                delta[size_t(r)][size_t(k)]
                    = r < 8192 ? value[size_t(r) + 1][size_t(k)] - value[size_t(r)][size_t(k)] : delta[0][size_t(k)];
    }

    void push(const std::vector<std::vector<float>>& input, size_t offset, int n)
    {
        for (size_t c = 0; c < history.size(); ++c)
            history[c].insert(history[c].end(), input[c].begin() + std::ptrdiff_t(offset),
                input[c].begin() + std::ptrdiff_t(offset) + n);
        inputPosition = std::int32_t(std::uint32_t(inputPosition) + std::uint32_t(n) * std::uint32_t(up));
    }

    // Appends up to maxFrames outputs per channel; returns how many.
    int pop(std::vector<std::vector<float>>& output, int maxFrames)
    {
        const std::int64_t pushed = std::int64_t(history[0].size());
        const int writeIndex = int(pushed & 131071);
        int produced = 0;
        for (; produced < maxFrames; ++produced)
        {
            const std::int32_t lead = std::int32_t(std::uint32_t(inputPosition) - std::uint32_t(outputPosition));
            if (lead <= 13 * up)
                break;
            const double pos = double(writeIndex) - double(lead) / double(up);
            const double r = std::floor(pos);
            const double frac = pos - r;
            const double v = (1.0 - frac) * 8192.0;
            const int row = int(v);
            const double f = v - double(row);
            float coefficient[24];
            for (int k = 0; k < 24; ++k)
                coefficient[k] = value[size_t(row)][size_t(k)] + float(double(delta[size_t(row)][size_t(k)]) * f);

            // Ring index r stands for the frame pushed (writeIndex - r) frames before the next one.
            const std::int64_t first = pushed - writeIndex + std::int64_t(r) - 12;
            for (size_t c = 0; c < history.size(); ++c)
            {
                auto x = [&](std::int64_t i) { return i >= 0 ? history[c][size_t(i)] : 0.0f; };
                float sum = 0.0f;
                for (int j = 0; j < 12; ++j)
                {
                    const float early = coefficient[j] * x(first + j);
                    const float late = coefficient[j + 12] * x(first + j + 12);
                    sum += early + late;
                }
                output[c].push_back(sum);
            }
            outputPosition = std::int32_t(std::uint32_t(outputPosition) + std::uint32_t(down));
        }
        return produced;
    }

    void rebase()
    {
        inputPosition = std::int32_t(std::uint32_t(inputPosition) - std::uint32_t(outputPosition));
        outputPosition = 0;
    }

private:
    std::vector<std::vector<float>> history;
    std::int32_t up = 1, down = 1, inputPosition = 0, outputPosition = 0;
    std::vector<std::vector<float>> value = std::vector<std::vector<float>>(8193, std::vector<float>(24));
    std::vector<std::vector<float>> delta = std::vector<std::vector<float>>(8193, std::vector<float>(24));
};

// Noise with stretches of very loud, very quiet and denormal samples, so that rounding is exercised
// at every magnitude.
std::vector<std::vector<float>> makeTestStream(int numChannels, int numFrames, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    std::uniform_int_distribution<int> stretch(0, 7);
    auto stream = std::vector<std::vector<float>>(
        static_cast<size_t>(numChannels), std::vector<float>(static_cast<size_t>(numFrames)));
    for (int i = 0; i < numFrames; i += 256)
    {
        const float scale
            = std::array { 1.0f, 1.0f, 1.0f, 1.0f, 3.0e4f, 1.0e-30f, 1.0e-39f, 0.0f }[size_t(stretch(random))];
        for (auto& channel : stream)
            for (int k = i; k < std::min(numFrames, i + 256); ++k)
                channel[size_t(k)] = scale * sample(random);
    }
    return stream;
}

struct RatePair
{
    int in, out;
};

// Pushes the stream in random blocks and pops random amounts (the converter's tail handling sees
// every remainder), rebasing like the internal-rate resampler does.
void expectSameBits(const RatePair& rates, int numChannels, int numFrames, unsigned seed, bool wide)
{
    SCOPED_TRACE(testing::Message() << rates.in << " -> " << rates.out << ", " << numChannels << " channel(s), "
                                    << (wide ? "AVX2" : "baseline") << " kernels");
    const auto input = makeTestStream(numChannels, numFrames, seed);
    WindowedSincResampler fast(float(rates.in), float(rates.out), numChannels);
    ASSERT_EQ(fast.usesWideKernels(), wide);
    PlainResampler plain(rates.in, rates.out, numChannels);
    std::mt19937 random(seed + 1);
    std::uniform_int_distribution<int> blockSize(1, 700);

    std::vector<float> scratch[2] = { std::vector<float>(4096), std::vector<float>(4096) };
    auto expected = std::vector<std::vector<float>>(static_cast<size_t>(numChannels));
    size_t compared = 0;
    for (int offset = 0; offset < numFrames;)
    {
        const int n = std::min(blockSize(random), numFrames - offset);
        const float* in[2] = { input[0].data() + offset, input[size_t(numChannels - 1)].data() + offset };
        fast.pushFrames(in, n);
        plain.push(input, size_t(offset), n);
        offset += n;

        for (int round = 0; round < 2; ++round)
        {
            const int wanted = round == 0 ? std::min(4096, blockSize(random)) : 4096;
            float* out[2] = { scratch[0].data(), scratch[1].data() };
            for (auto& channel : expected)
                channel.clear();
            const int got = fast.popFrames(out, wanted);
            ASSERT_EQ(got, plain.pop(expected, wanted));
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < got; ++i)
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(scratch[size_t(c)][size_t(i)]),
                        std::bit_cast<std::uint32_t>(expected[size_t(c)][size_t(i)]))
                        << "output " << compared + size_t(i) << " channel " << c << ": "
                        << scratch[size_t(c)][size_t(i)] << " instead of " << expected[size_t(c)][size_t(i)];
            compared += size_t(got);
        }
        fast.rebasePositions();
        plain.rebase();
    }
    EXPECT_GT(compared, size_t(numFrames) * size_t(rates.out) / size_t(rates.in) / 2);
}
} // namespace

// The product's rate pairs both ways, plus pairs with three phases (which repeat within a few
// outputs without being exact in binary) and with too many phases to cache.
TEST(WindowedSincResampler, VectorKernelsMatchThePlainComputationBitForBit)
{
    const RatePair pairs[] = { { 48000, 96000 }, { 96000, 48000 }, { 44100, 96000 }, { 96000, 44100 }, { 48000, 44100 },
        { 44100, 48000 }, { 32000, 96000 }, { 96000, 32000 }, { 44100, 48001 }, { 96000, 96000 } };
    std::vector<bool> kernels { false };
    if (WindowedSincResampler::wideKernelsAvailable())
        kernels.push_back(true);
    else
        std::cout << "No AVX2 on this processor: only the baseline kernels are checked\n";
    for (const bool wide : kernels)
    {
        WindowedSincResampler::allowWideKernels(wide);
        unsigned seed = 100;
        for (const RatePair& rates : pairs)
            for (const int numChannels : { 2, 1 })
                expectSameBits(rates, numChannels, 150000, ++seed, wide);
    }
    WindowedSincResampler::allowWideKernels(true);
}
