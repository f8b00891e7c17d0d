// The two embedded model containers, end to end: the product's resource table hands out the
// bytes, the model readers and factory build them, and every capture, run through our WaveNet,
// reproduces the output its training tool computed for the same second of guitar.

#include "models/Activation.h"
#include "models/ModelDataReader.h"
#include "models/ModelEngine.h"
#include "models/ModelFactory.h"
#include "models/NoSoundModel.h"
#include "models/SimdLevel.h"
#include "state/BinaryResources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int vectorLength = 48000;
constexpr int capturesPerContainer = 4;

struct Container
{
    int resourceId;
    const char* name;
};

// Test vector: vectorLength input samples, then the output of each capture in container order.
std::vector<float> loadVector(const std::string& name)
{
    std::ifstream file(std::string(OBX_CAPTURE_VECTORS_DIR) + "/" + name + ".vec", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

double rms(const float* x, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / n);
}

struct Case
{
    Container container;
    nmdl::simd::Level level;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.container.name << (c.level == nmdl::simd::Level::avx2 ? " (AVX2)" : " (baseline)");
}

std::string caseName(const testing::TestParamInfo<Case>& info)
{
    return std::string(info.param.container.name) + (info.param.level == nmdl::simd::Level::avx2 ? "Avx2" : "Baseline");
}

class CaptureContainer : public testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        if (GetParam().level == nmdl::simd::Level::avx2 && nmdl::simd::detectedLevel() != nmdl::simd::Level::avx2)
            GTEST_SKIP() << "this processor has no AVX2";
        nmdl::simd::limitLevel(GetParam().level);
        // The amplifier stage switches this on before any model exists; the product never runs
        // the exact tanh, and the captures were trained with the fast one.
        nmdl::Activation::useFastTanh = true;
    }

    void TearDown() override { nmdl::simd::limitLevel(nmdl::simd::Level::avx2); }

    std::vector<nmdl::ModelDescription> readContainer()
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE(loadProductResource(GetParam().container.resourceId, bytes));
        std::vector<nmdl::ModelDescription> descriptions;
        EXPECT_EQ(nmdl::readModelData(bytes.getData(), bytes.getSize(), descriptions), "");
        return descriptions;
    }
};

TEST_P(CaptureContainer, HoldsFourWaveNetCapturesOfComparableLoudness)
{
    const int id = GetParam().container.resourceId;
    EXPECT_EQ(productResourceSize(id), 105741);
    EXPECT_LT(productResourceStoredSize(id), productResourceSize(id)); // kept as a zlib stream

    const auto descriptions = readContainer();
    ASSERT_EQ(descriptions.size(), size_t(capturesPerContainer));
    double quietest = 0.0, loudest = -200.0;
    for (size_t i = 0; i < descriptions.size(); ++i)
    {
        const auto& d = descriptions[i];
        EXPECT_EQ(d.architecture, nmdl::architectureId::waveNet);
        EXPECT_EQ(d.containerValue, 0.25f * float(i + 1));
        EXPECT_EQ(d.sampleRate, 48000.0);
        ASSERT_EQ(d.weights.size(), 6554u);
        EXPECT_EQ(d.weights.back(), 0.02f);
        ASSERT_EQ(d.layerArrays.size(), 2u);
        EXPECT_EQ(d.layerArrays[0].channels, 12);
        EXPECT_EQ(d.layerArrays[1].dilations,
            (std::vector<int32_t> { 128, 256, 512, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512 }));
        ASSERT_TRUE(d.loudness.has_value());
        quietest = std::min(quietest, *d.loudness);
        loudest = std::max(loudest, *d.loudness);
        EXPECT_FALSE(d.inputLevelDbu.has_value());
        EXPECT_FALSE(d.outputLevelDbu.has_value());
    }
    // "amp_gain" changes the distortion, not the level: the captures of a set sit within 1.5 dB.
    EXPECT_GT(quietest, -12.0);
    EXPECT_LT(loudest, -3.0);
    EXPECT_LT(loudest - quietest, 1.5);
}

TEST_P(CaptureContainer, EveryCaptureReproducesItsTestVector)
{
    const auto vector = loadVector(GetParam().container.name);
    ASSERT_EQ(vector.size(), size_t((1 + capturesPerContainer) * vectorLength));
    const float* input = vector.data();
    ASSERT_GT(rms(input, vectorLength), 0.01);

    std::vector<std::shared_ptr<nmdl::NeuralModel>> models;
    ASSERT_EQ(nmdl::createModelChain(readContainer(), models), "");
    ASSERT_EQ(models.size(), size_t(1 + capturesPerContainer));
    EXPECT_NE(dynamic_cast<nmdl::NoSoundModel*>(models[0].get()), nullptr);

    for (int capture = 0; capture < capturesPerContainer; ++capture)
    {
        const float* expected = input + (capture + 1) * vectorLength;
        // A vector of silence, or one capture's output filed twice, would prove nothing.
        ASSERT_GT(rms(expected, vectorLength), 0.05) << capture;
        if (capture > 0)
        {
            double difference = 0.0;
            for (int i = 0; i < vectorLength; ++i)
                difference = std::max(difference, double(std::abs(expected[i] - expected[i - vectorLength])));
            EXPECT_GT(difference, 0.01) << capture;
        }

        // As the engine runs it: reset (which pre-warms with silence), then uneven host blocks.
        auto& model = *models[size_t(capture + 1)];
        model.reset(48000.0, 1024);
        std::vector<float> output(vectorLength);
        const int blocks[] = { 1024, 480, 1, 777, 1024, 256 };
        for (int done = 0, b = 0; done < vectorLength; ++b)
        {
            const int n = std::min(blocks[b % std::size(blocks)], vectorLength - done);
            model.process(input + done, output.data() + done, n);
            done += n;
        }
        double worst = 0.0;
        int worstAt = 0;
        for (int i = 0; i < vectorLength; ++i)
        {
            const double e = std::abs(double(output[size_t(i)]) - expected[i]);
            if (e > worst)
                worst = e, worstAt = i;
        }
        EXPECT_LT(worst, 1e-4) << "capture " << capture << " differs most at sample " << worstAt;
    }
}

TEST_P(CaptureContainer, ProductEngineMorphsFromTheFirstCaptureToTheLast)
{
    const auto vector = loadVector(GetParam().container.name);
    ASSERT_EQ(vector.size(), size_t((1 + capturesPerContainer) * vectorLength));
    const float* input = vector.data();
    const float gain = std::pow(10.0f, -15.6f / 20.0f); // the product's fixed engine gain

    // Each position is the first one an engine sees, so it applies at once: 0 plays the first
    // capture at 5 %, 0.25 .. 1.0 play the four captures alone.
    const struct
    {
        float position;
        int capture;
        float weight;
    } stops[] = { { 0.0f, 0, 0.05f }, { 0.25f, 0, 1.0f }, { 0.5f, 1, 1.0f }, { 0.75f, 2, 1.0f }, { 1.0f, 3, 1.0f } };
    for (const auto& stop : stops)
    {
        std::vector<std::shared_ptr<nmdl::NeuralModel>> models;
        ASSERT_EQ(nmdl::createModelChain(readContainer(), models), "");
        nmdl::ModelEngine engine(models, -15.6f, 48000.0, 48000.0, 512);
        std::vector<float> output(vectorLength);
        for (int done = 0; done < vectorLength; done += 512)
        {
            const int n = std::min(512, vectorLength - done);
            engine.process(input + done, output.data() + done, n, stop.position);
        }
        const float* expected = input + (stop.capture + 1) * vectorLength;
        double worst = 0.0;
        for (int i = 0; i < vectorLength; ++i)
            worst = std::max(worst, std::abs(double(output[size_t(i)]) - double(expected[i]) * stop.weight * gain));
        EXPECT_LT(worst, 1e-4) << "position " << stop.position;
    }
}

INSTANTIATE_TEST_SUITE_P(Embedded, CaptureContainer,
    testing::Values(Case { { 1, "amp_normal" }, nmdl::simd::Level::avx2 },
        Case { { 1, "amp_normal" }, nmdl::simd::Level::baseline }, Case { { 2, "amp_red" }, nmdl::simd::Level::avx2 },
        Case { { 2, "amp_red" }, nmdl::simd::Level::baseline }),
    caseName);
} // namespace
