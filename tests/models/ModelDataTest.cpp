/*
 * Tests the way from model data, binary or JSON, to models that can run. The load helpers first
 * read the data into descriptions and then build the model chain from them, so a case can fail in
 * either stage and the error text tells which kind of failure it was. Most cases start from a
 * small valid model, change one thing and compare the error and the number of models. Byte offsets
 * are written out by hand, so a change of the record layout has to be followed here.
 */
#include "ModelFixtures.h"

#include "models/Lstm.h"
#include "models/ModelDataReader.h"
#include "models/ModelErrors.h"
#include "models/ModelFactory.h"
#include "models/ModelRecordWriter.h"
#include "models/NoSoundModel.h"
#include "models/WaveNet.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using nmdl::ModelDescription;
namespace errors = nmdl::errors;

namespace
{
using Bytes = std::vector<uint8_t>;

// Descriptions can be present without models: that is the result when reading succeeds and
// building the chain fails.
struct Outcome
{
    std::string error; // of reading, else of making the models
    std::vector<ModelDescription> descriptions;
    std::vector<std::shared_ptr<nmdl::NeuralModel>> models;
};

Outcome load(const void* data, size_t size)
{
    Outcome outcome;
    outcome.error = nmdl::readModelData(data, size, outcome.descriptions);
    // The chain is built only from data that was read without error, so the first error is the one
    // reported.
    if (outcome.error.empty())
        outcome.error = nmdl::createModelChain(outcome.descriptions, outcome.models);
    return outcome;
}

Outcome load(const Bytes& bytes)
{
    return load(bytes.data(), bytes.size());
}

Outcome load(const std::string& text)
{
    return load(text.data(), text.size());
}

// Gives a bare record, without the 9 bytes that writeContainer puts in front of its records.
Bytes record(const ModelDescription& d)
{
    Bytes bytes;
    nmdl::writeRecord(d, bytes);
    return bytes;
}

template <typename T>
T valueAt(const Bytes& bytes, size_t offset)
{
    // Values in a record are packed without alignment, for instance an int32 at offset 5, so they
    // are copied out rather than read through a cast pointer. Nothing checks the range: offset +
    // sizeof(T) must lie within the block.
    std::array<uint8_t, sizeof(T)> raw {};
    std::memcpy(raw.data(), bytes.data() + offset, sizeof(T));
    return std::bit_cast<T>(raw);
}

// Overwrites four existing bytes; the length of the block stays the same, so the offsets after it
// remain valid.
void putInt(Bytes& bytes, size_t offset, int32_t value)
{
    std::memcpy(bytes.data() + offset, &value, 4);
}

// A small WaveNet that builds quickly: 2 arrays, 3 layers.
ModelDescription smallWaveNet()
{
    ModelDescription d;
    d.architecture = nmdl::architectureId::waveNet;
    d.sampleRate = 44100.0;
    // The arrays have to fit each other: the second takes 3 inputs, the channels of the first, and
    // has 2 channels, the head size of the first. They also differ in activation, gating and head
    // bias, so both settings of each flag are covered.
    d.layerArrays = { { 1, 1, 1, 2, 3, 2, { 1, 4 }, 1, false, false }, { 1, 3, 1, 1, 2, 2, { 3 }, 3, true, true } };
    std::vector<nmdl::wavenet::LayerArrayParams> params;
    for (const auto& a : d.layerArrays)
        params.push_back({ a.inputSize, a.conditionSize, a.headSize, a.channels, a.kernelSize,
            std::vector<int>(a.dilations.begin(), a.dilations.end()), a.activation, a.gated, a.headBias });
    // The count comes from WaveNet itself, so the description has exactly the weights it needs.
    // The case with one weight short relies on that.
    d.weights = fixtures::randomValues(static_cast<size_t>(nmdl::wavenet::WaveNet::weightCount(params)), 9, 0.5f);
    return d;
}

// A valid Linear model: a receptive field of 2 plus the bias needs the 3 weights given. The JSON
// cases change one field of it at a time.
nlohmann::json smallJson()
{
    return nlohmann::json::parse(R"({
        "version": "0.5.2",
        "architecture": "Linear",
        "config": { "receptive_field": 2, "bias": true },
        "metadata": { "loudness": -12.5, "input_level_dbu": null },
        "weights": [0.5, 0.25, 0.125],
        "sample_rate": 48000
    })");
}
} // namespace

TEST(ModelData, EmbeddedContainerLayoutReadsBackWhole)
{
    const double loudness[] = { -9.95, -6.14, -5.83, -5.86 };
    std::vector<ModelDescription> written;
    for (int i = 0; i < 4; ++i)
    {
        auto d = fixtures::embeddedDescription(static_cast<unsigned>(i + 1));
        d.loudness = loudness[i];
        d.containerValue = 0.25f * static_cast<float>(i + 1);
        written.push_back(d);
    }
    const auto block = nmdl::writeContainer(written);
    // 9 bytes of header and 4 records of 26433 bytes give 9 + 105732 = 105741. This has to stop
    // the test on failure, because the reads below do not check their offsets.
    ASSERT_EQ(block.size(), 105'741u);
    EXPECT_EQ(block[4], 1);
    EXPECT_EQ(valueAt<int32_t>(block, 5), 4);

    for (size_t i = 0; i < 4; ++i)
    {
        // The weights start 9 bytes into the record and take 4 * 6554 = 26216 bytes, which puts
        // the sample rate at 26225. The loudness flag follows at 26233 and, as it is set, its
        // 8-byte value at 26234.
        const size_t start = 9 + 26'433 * i;
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_EQ(std::memcmp(block.data() + start, "BVMB", 4), 0);
        EXPECT_EQ(block[start + 4], 1);
        EXPECT_EQ(valueAt<int32_t>(block, start + 5), 6554);
        EXPECT_EQ(valueAt<float>(block, start + 9 + 4 * 6553), 0.02f);
        EXPECT_EQ(valueAt<double>(block, start + 26'225), 48000.0);
        EXPECT_EQ(block[start + 26'233], 1);
        EXPECT_EQ(valueAt<double>(block, start + 26'234), loudness[i]);
        // The input and output level flags are both 0 and no value follows them, so they are
        // neighbouring bytes and the next field starts right after, at 26244.
        EXPECT_EQ(block[start + 26'242], 0);
        EXPECT_EQ(block[start + 26'243], 0);
        EXPECT_EQ(valueAt<int32_t>(block, start + 26'244), 1);
        EXPECT_EQ(valueAt<float>(block, start + 26'279), 0.02f);
        EXPECT_EQ(valueAt<int32_t>(block, start + 26'283), 2);
        EXPECT_EQ(block[start + 26'287], 1);
        // The second entry begins at 26287 + 59 = 26346, which leaves 83 bytes up to the container
        // value in the last 4 bytes of the record.
        EXPECT_EQ(block[start + 26'287 + 59], 1); // second entry after a 59-byte first one
        EXPECT_EQ(valueAt<float>(block, start + 26'429), written[i].containerValue);
    }

    const auto outcome = load(block);
    ASSERT_EQ(outcome.error, "");
    ASSERT_EQ(outcome.descriptions.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        const auto& d = outcome.descriptions[i];
        EXPECT_EQ(d.weights, written[i].weights);
        EXPECT_EQ(d.sampleRate, 48000.0);
        EXPECT_EQ(d.loudness, loudness[i]);
        EXPECT_FALSE(d.inputLevelDbu.has_value());
        EXPECT_EQ(d.containerValue, 0.25f * static_cast<float>(i + 1));
        EXPECT_EQ(d.architecture, 1);
        ASSERT_EQ(d.layerArrays.size(), 2u);
        EXPECT_EQ(d.layerArrays[1].dilations, written[i].layerArrays[1].dilations);
        EXPECT_TRUE(d.layerArrays[1].headBias);
    }

    // Four records give five models: the chain starts with a silent one, so record i becomes model
    // i + 1.
    ASSERT_EQ(outcome.models.size(), 5u);
    EXPECT_NE(dynamic_cast<nmdl::NoSoundModel*>(outcome.models[0].get()), nullptr);
    EXPECT_EQ(outcome.models[0]->getExpectedSampleRate(), 48000.0);
    for (size_t i = 1; i < 5; ++i)
    {
        EXPECT_NE(dynamic_cast<nmdl::wavenet::WaveNet*>(outcome.models[i].get()), nullptr);
        EXPECT_EQ(outcome.models[i]->getLoudness(), loudness[i - 1]);
    }
}

TEST(ModelData, BinaryCasesAndTheirTexts)
{
    const auto wave = smallWaveNet();
    // Works on a copy of the valid description, so the cases do not affect each other. The change
    // is made before writing, which keeps the record well formed and only its content wrong.
    const auto withWave = [&wave](std::function<void(ModelDescription&)> change) {
        auto d = wave;
        change(d);
        return record(d);
    };
    // The damage is done to the finished bytes, which allows blocks whose counts or magic
    // contradict their content.
    const auto container = [](std::vector<ModelDescription> records, std::function<void(Bytes&)> damage = {}) {
        auto bytes = nmdl::writeContainer(records);
        if (damage)
            damage(bytes);
        return bytes;
    };
    // A record opens with its 4-byte magic and one more byte, so the weight count is at 5 and the
    // weights run from 9 up to the sample rate.
    const size_t weightCountAt = 5, sampleRateAt = 9 + 4 * wave.weights.size();

    // The three texts separate the stages: loadFailed for a binary block that contradicts itself,
    // parseFailed for data that is neither a recognised block nor usable JSON, allocateFailed for
    // content from which no chain can be made.
    const struct
    {
        const char* what;
        Bytes data;
        std::string error;
        // Includes the silent model at the front: one record gives 2, two give 3, and a record of
        // a skipped architecture leaves just that 1.
        size_t models; // when accepted
    } cases[] = {
        { "single record", record(wave), "", 2 },
        { "container of two", container({ wave, wave }), "", 3 },
        { "trailing bytes after the last record", container({ wave }, [](Bytes& b) { b.insert(b.end(), 50, 0xAB); }),
            "", 2 },
        { "record count 0", container({}), errors::allocateFailed, 0 },
        { "record count missing", Bytes { 'B', 'V', 'F', 'W', 1, 0 }, errors::allocateFailed, 0 },
        { "record count negative", container({ wave }, [](Bytes& b) { putInt(b, 5, -3); }), errors::allocateFailed, 0 },
        { "more records counted than present", container({ wave }, [](Bytes& b) { putInt(b, 5, 2); }),
            errors::loadFailed, 0 },
        { "second record without its magic",
            container({ wave, wave }, [&](Bytes& b) { b[9 + record(wave).size() + 4] = 'X'; }), errors::loadFailed, 0 },
        { "architecture 2 is skipped", withWave([](auto& d) { d.architecture = 2; }), "", 1 },
        { "architecture 3 is skipped", withWave([](auto& d) { d.architecture = 3; }), "", 1 },
        { "one weight short", withWave([](auto& d) { d.weights.pop_back(); }), errors::allocateFailed, 0 },
        { "one weight over", withWave([](auto& d) { d.weights.push_back(1.0f); }), "", 2 },
        { "sample rate 0", withWave([](auto& d) { d.sampleRate = 0.0; }), errors::allocateFailed, 0 },
        { "sample rate not a number", withWave([](auto& d) { d.sampleRate = std::nan(""); }), errors::allocateFailed,
            0 },
        { "sample rate 400 kHz", withWave([](auto& d) { d.sampleRate = 400000.0; }), errors::allocateFailed, 0 },
        { "unknown activation", withWave([](auto& d) { d.layerArrays[0].activation = 9; }), errors::allocateFailed, 0 },
        { "no layer arrays", withWave([](auto& d) { d.layerArrays.clear(); }), errors::allocateFailed, 0 },
        { "entry of kind 2 is one byte and dropped", withWave([](auto& d) {
             // Placed first, so that a reader taking more than one byte for it would misread the
             // two real entries behind it. Once it is dropped, the weights match the remaining
             // arrays again and the model is built.
             d.layerArrays.insert(d.layerArrays.begin(), [] {
                 nmdl::LayerArrayDescription a;
                 a.kind = 2;
                 return a;
             }());
         }),
            "", 2 },
        { "LSTM input size 2", record([] {
             ModelDescription d;
             d.architecture = 5;
             d.sampleRate = 48000;
             d.numLayers = 1;
             d.inputSize = 2;
             d.hiddenSize = 1;
             // The weight count is right for input size 2, so the refusal is due to the size and
             // not to missing weights.
             d.weights.assign(static_cast<size_t>(nmdl::LSTM::weightCount(1, 2, 1)), 0.1f);
             return d;
         }()),
            errors::allocateFailed, 0 },
        { "ConvNet without dilations", record([] {
             ModelDescription d;
             d.architecture = 4;
             d.sampleRate = 48000;
             d.channels = 1;
             d.activation = 1;
             d.weights.assign(2, 0.1f);
             return d;
         }()),
            errors::allocateFailed, 0 },
        { "Linear with a weight too many", record(fixtures::linearDescription(2, false, { 1, 2, 3 })),
            errors::allocateFailed, 0 },
        { "three bytes", Bytes { 'B', 'V', 'M' }, errors::parseFailed, 0 },
        { "empty", Bytes {}, errors::parseFailed, 0 },
    };

    for (const auto& c : cases)
    {
        const auto outcome = load(c.data);
        EXPECT_EQ(outcome.error, c.error) << c.what;
        EXPECT_EQ(outcome.models.size(), c.models) << c.what;
        // A failed read must not hand out the records it got through before the damage, such as
        // the intact first record in front of one without its magic. After allocateFailed the
        // descriptions may remain.
        if (c.error == errors::loadFailed || c.error == errors::parseFailed)
        {
            EXPECT_TRUE(outcome.descriptions.empty()) << c.what;
        }
    }

    // Counts that the block cannot hold are damaged data, never an allocation of their size.
    for (const int32_t count :
        { -1, std::numeric_limits<int32_t>::max(), static_cast<int32_t>(wave.weights.size() + 1000) })
    {
        // The last count asks for 4000 bytes more than the real weights take, while far fewer
        // follow them in this small record.
        auto bytes = record(wave);
        putInt(bytes, weightCountAt, count);
        EXPECT_EQ(load(bytes).error, errors::loadFailed) << "weight count " << count;
    }
    auto bytes = record(wave);
    // Adds up the fields in between: 8 bytes of sample rate, 3 flags without values, then 39 bytes
    // from the architecture to the head scale, plus 4 for each dilation of the description itself.
    // The embedded layout shows the same 39 bytes between 26244 and 26283.
    const size_t arrayCountAt
        = sampleRateAt + 8 + 3 + 4 + 4 + 1 + 4 + 1 + 4 + 4 * wave.dilations.size() + 4 * 4 + 1 + 4;
    // Makes sure the offset still points at the count before it is overwritten; otherwise the loop
    // would damage some other field.
    ASSERT_EQ(valueAt<int32_t>(bytes, arrayCountAt), 2);
    for (const int32_t count : { -1, 1 << 30 })
    {
        putInt(bytes, arrayCountAt, count);
        EXPECT_EQ(load(bytes).error, errors::loadFailed) << "layer array count " << count;
    }
}

TEST(ModelData, OptionalValuesFollowTheirFlagsDirectly)
{
    auto d = fixtures::linearDescription(1, false, { 2.0f });
    d.inputLevelDbu = 4.5;
    const auto bytes = record(d);
    // One weight ends at 9 + 4 = 13 and the sample rate at 21, where the flags begin. The absent
    // loudness takes no space, so the input level flag is at 22, its value at 23 to 30 and the
    // output level flag at 31.
    const size_t flags = 9 + 4 + 8;
    EXPECT_EQ(bytes[flags], 0);     // no loudness
    EXPECT_EQ(bytes[flags + 1], 1); // an input level follows at once
    EXPECT_EQ(valueAt<double>(bytes, flags + 2), 4.5);
    EXPECT_EQ(bytes[flags + 10], 0); // no output level

    const auto outcome = load(bytes);
    ASSERT_EQ(outcome.error, "");
    EXPECT_FALSE(outcome.descriptions[0].loudness.has_value());
    EXPECT_EQ(outcome.descriptions[0].inputLevelDbu, 4.5);
    // Index 1 is the model of the record, behind the silent one. The level is a double in the
    // description and a float in the model; 4.5 is exact in both.
    EXPECT_EQ(outcome.models[1]->getInputLevel(), 4.5f);
    EXPECT_FALSE(outcome.models[1]->getOutputLevel().has_value());
}

TEST(ModelData, JsonCasesAndTheirTexts)
{
    // Starts from a fresh copy of the valid JSON each time, so a case differs from it only by its
    // own change.
    const auto with = [](std::function<void(nlohmann::json&)> change) {
        auto j = smallJson();
        change(j);
        return j.dump();
    };
    const std::string convNet = R"({"version":"1.0.0","architecture":"ConvNet","sample_rate":48000,
        "config":{"channels":1,"batchnorm":false,"dilations":[1],"activation":"Tanh"},"weights":[1,2,3,4,5]})";

    // Some odd input is accepted on purpose: a doubled dot in the version, a boolean as a weight,
    // and a receptive field of 2.9, which becomes 2 and so still fits the 3 weights. A missing
    // sample rate passes the reader and is refused only when the models are made, hence its
    // different text.
    const struct
    {
        const char* what;
        std::string text;
        std::string error;
        size_t models;
    } cases[] = {
        { "Linear", smallJson().dump(), "", 2 },
        { "text ends at a zero byte", smallJson().dump() + std::string(1, '\0') + "garbage", "", 2 },
        { "ConvNet", convNet, "", 2 },
        { "null", "null", errors::parseFailed, 0 },
        { "syntax error", "{\"version\":", errors::parseFailed, 0 },
        { "text after the value", smallJson().dump() + " 1", errors::parseFailed, 0 },
        { "version of two parts", with([](auto& j) { j["version"] = "1.2"; }), errors::parseFailed, 0 },
        { "version with an empty part", with([](auto& j) { j["version"] = "1..2.3"; }), "", 2 },
        { "version as a number", with([](auto& j) { j["version"] = 1.2; }), errors::parseFailed, 0 },
        { "no weights", with([](auto& j) { j.erase("weights"); }), errors::parseFailed, 0 },
        { "empty weights", with([](auto& j) { j["weights"] = nlohmann::json::array(); }), errors::parseFailed, 0 },
        { "weight given as text", with([](auto& j) { j["weights"][1] = "0.25"; }), errors::parseFailed, 0 },
        { "weight given as boolean", with([](auto& j) { j["weights"][1] = true; }), "", 2 },
        { "lower-case architecture", with([](auto& j) { j["architecture"] = "linear"; }), errors::parseFailed, 0 },
        { "no architecture", with([](auto& j) { j.erase("architecture"); }), errors::parseFailed, 0 },
        { "no config", with([](auto& j) { j.erase("config"); }), errors::parseFailed, 0 },
        { "bias as a number", with([](auto& j) { j["config"]["bias"] = 1; }), errors::parseFailed, 0 },
        { "real receptive field is truncated", with([](auto& j) { j["config"]["receptive_field"] = 2.9; }), "", 2 },
        { "receptive field beyond int32", with([](auto& j) { j["config"]["receptive_field"] = 1.0e12; }),
            errors::parseFailed, 0 },
        { "sample rate as text", with([](auto& j) { j["sample_rate"] = "48000"; }), errors::parseFailed, 0 },
        { "no sample rate", with([](auto& j) { j.erase("sample_rate"); }), errors::allocateFailed, 0 },
        { "loudness as text", with([](auto& j) { j["metadata"]["loudness"] = "-3"; }), errors::parseFailed, 0 },
    };

    for (const auto& c : cases)
    {
        const auto outcome = load(c.text);
        EXPECT_EQ(outcome.error, c.error) << c.what;
        EXPECT_EQ(outcome.models.size(), c.models) << c.what;
    }

    // In JSON, missing or empty dilations already fail in parsing, whereas the binary ConvNet
    // without them is read and then refused with allocateFailed.
    auto noDilations = nlohmann::json::parse(convNet);
    noDilations["config"].erase("dilations");
    EXPECT_EQ(load(noDilations.dump()).error, errors::parseFailed);
    noDilations["config"]["dilations"] = nlohmann::json::array();
    EXPECT_EQ(load(noDilations.dump()).error, errors::parseFailed);
}

TEST(ModelData, JsonFieldsReachTheDescription)
{
    const auto linear = load(smallJson().dump());
    ASSERT_EQ(linear.error, "");
    const auto& d = linear.descriptions[0];
    EXPECT_EQ(d.versionMajor, 0);
    EXPECT_EQ(d.versionMinor, 5);
    EXPECT_EQ(d.versionPatch, 2);
    EXPECT_EQ(d.loudness, -12.5);
    EXPECT_FALSE(d.inputLevelDbu.has_value()); // null
    EXPECT_EQ(d.receptiveField, 2);
    EXPECT_TRUE(d.bias);
    EXPECT_EQ(d.weights, (std::vector<float> { 0.5f, 0.25f, 0.125f }));

    // Covers the conversions: head_scale true becomes 1, the dilation 2.7 is cut to 2, Fasttanh
    // becomes activation 3, and a null head counts as no head. JSON layers name no kind, yet their
    // entries get kind 1.
    const auto waveNet = load(R"({"version":"2.0.1","architecture":"WaveNet","sample_rate":96000,"weights":[1],
        "config":{"head":null,"head_scale":true,"layers":[{"input_size":1,"condition_size":1,"head_size":1,"channels":2,
        "kernel_size":3,"dilations":[1,2.7],"activation":"Fasttanh","gated":true,"head_bias":false}]}})");
    // Checks the descriptions rather than the error, because this data is readable and fails only
    // when the model is built.
    ASSERT_EQ(waveNet.descriptions.size(), 1u);
    const auto& w = waveNet.descriptions[0];
    EXPECT_FALSE(w.head);
    EXPECT_EQ(w.headScale, 1.0f);
    ASSERT_EQ(w.layerArrays.size(), 1u);
    EXPECT_EQ(w.layerArrays[0].kind, 1);
    EXPECT_EQ(w.layerArrays[0].dilations, (std::vector<int32_t> { 1, 2 }));
    EXPECT_EQ(w.layerArrays[0].activation, 3);
    EXPECT_TRUE(w.layerArrays[0].gated);
    EXPECT_EQ(waveNet.error, errors::allocateFailed); // one weight is far too few

    // Missing layers are no reading error; they give an empty list that the model building then
    // refuses. Any value other than null was expected to matter for head, and here the number 1
    // sets it.
    const auto noLayers = load(R"({"version":"1.0.0","architecture":"WaveNet","sample_rate":48000,"weights":[1],
        "config":{"head":1,"head_scale":0.5}})");
    ASSERT_EQ(noLayers.descriptions.size(), 1u);
    EXPECT_TRUE(noLayers.descriptions[0].head);
    EXPECT_TRUE(noLayers.descriptions[0].layerArrays.empty());
    EXPECT_EQ(noLayers.error, errors::allocateFailed);
}

// Damaged data of every kind must end in one of the texts or in models that run: never a crash,
// a read past the end or an allocation the data cannot justify (the fuzz target goes further).
TEST(ModelData, TruncatedAndCorruptedBlocksAreHandledAtEveryByte)
{
    const auto wave = record(smallWaveNet());
    // The Linear record has 3 taps and a bias, matching its 4 weights, so the undamaged pair is
    // valid and a refusal comes from the damage.
    const auto pair = nmdl::writeContainer({ smallWaveNet(), fixtures::linearDescription(3, true, { 1, 2, 3, 4 }) });
    const auto json = smallJson().dump();
    const Bytes text(json.begin(), json.end());

    const std::vector<float> input = fixtures::testSignal(64, 1);
    std::vector<float> output(64);
    size_t accepted = 0, refused = 0;
    const auto check = [&](const Bytes& data) {
        const auto outcome = load(data);
        if (! outcome.error.empty())
        {
            ++refused;
            EXPECT_TRUE(outcome.error == errors::loadFailed || outcome.error == errors::parseFailed
                        || outcome.error == errors::allocateFailed)
                << outcome.error;
            // A chain that fails part of the way must not leave the models it had already made.
            EXPECT_TRUE(outcome.models.empty());
            return;
        }
        ++accepted;
        for (const auto& model : outcome.models)
        {
            // The buffer size has to be set before processing. The second call runs in place and
            // with fewer samples than the maximum, so both forms of use are covered for whatever
            // the damaged data produced.
            model->setMaxBufferSize(64);
            model->process(input.data(), output.data(), 64);
            model->process(output.data(), output.data(), 17);
        }
    };

    for (const auto* source : { &wave, &pair, &text })
        for (size_t i = 0; i < source->size(); ++i)
        {
            // The first i bytes, from an empty block up to one byte short of the whole. The copy
            // has exactly that size, so a read past its end leaves the allocation, where a memory
            // checker can notice it.
            check(Bytes(source->begin(), source->begin() + static_cast<std::ptrdiff_t>(i)));
            // Extreme bytes turn counts and sizes negative or very large, while flipping the
            // lowest bit makes a small change that is more likely to stay plausible.
            for (const uint8_t value :
                { uint8_t { 0x00 }, uint8_t { 0xFF }, uint8_t { 0x80 }, uint8_t { 0x7F }, uint8_t((*source)[i] ^ 1) })
            {
                // Damages a new copy each time, so that exactly one byte is replaced.
                auto damaged = *source;
                damaged[i] = value;
                check(damaged);
            }
        }
    // Both outcomes must occur; otherwise one branch of the check would never have been exercised.
    EXPECT_GT(accepted, 0u);
    EXPECT_GT(refused, 0u);
}
