/*
 * Builds one model of each of five kinds, lets it allocate during reset and a first block, then
 * counts heap calls while it renders more blocks, expecting none.
 */
#include "HeapCallCounter.h"
#include "ModelFixtures.h"

#include "models/ConvNet.h"
#include "models/Linear.h"
#include "models/Lstm.h"
#include "models/NoSoundModel.h"
#include "models/WaveNet.h"

#include <gtest/gtest.h>

#include <memory>

// Once reset for its largest block, a model renders without heap calls: steady blocks, shorter
// and irregular ones, and (the WaveNet) across history rewinds.
TEST(ModelHeap, RenderingMakesNoHeapCalls)
{
    // Declared first, so the switch is on while the models are built and while they render.
    fixtures::ScopedFastTanh fastTanh { true };
    const int blockSize = 512;

    std::vector<std::unique_ptr<nmdl::NeuralModel>> models;
    models.push_back(std::make_unique<nmdl::wavenet::WaveNet>(
        fixtures::embeddedLayout(), 0.02f, fixtures::embeddedDescription(3).weights, 48000.0));
    // The same three sizes go to weightCount and to the constructor, so the weights fit the
    // network.
    models.push_back(std::make_unique<nmdl::LSTM>(
        2, 1, 8, fixtures::randomValues(static_cast<size_t>(nmdl::LSTM::weightCount(2, 1, 8)), 4, 0.3f), 48000.0));
    // 64 taps and one bias make 65 weights.
    models.push_back(std::make_unique<nmdl::Linear>(64, true, fixtures::randomValues(65, 5, 0.3f), 48000.0));
    models.push_back(std::make_unique<nmdl::convnet::ConvNet>(4, std::vector<int> { 1, 2, 4 }, false, 1,
        fixtures::randomValues(
            static_cast<size_t>(nmdl::convnet::ConvNet::weightCount(4, { 1, 2, 4 }, false)), 6, 0.3f),
        48000.0));
    models.push_back(std::make_unique<nmdl::NoSoundModel>(48000.0));

    const auto input = fixtures::testSignal(blockSize, 7);
    // Both buffers are allocated before counting starts and are shared by all models.
    std::vector<float> output(blockSize);
    for (auto& model : models)
    {
        model->reset(48000.0, blockSize);
        model->process(input.data(), output.data(), blockSize); // the buffered models size their history here

        // Created inside the loop, after the warm-up block, so each model is counted alone and its
        // setup is left out.
        const obx::test::ScopedHeapCallCounter counter;
        // Renders about three times historyRoom samples, enough to make the WaveNet rewind its
        // history.
        for (int i = 0; i < 3 * nmdl::wavenet::WaveNet::historyRoom / blockSize; ++i)
            model->process(input.data(), output.data(), blockSize);
        for (const int n : { 1, 7, 64, 300 })
            model->process(input.data(), output.data(), n);
        EXPECT_EQ(counter.getCount(), 0) << typeid(*model).name();
    }
}
