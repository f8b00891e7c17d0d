/*
 * Checks that the cab-set reader returns what the stream writer put in, and that it refuses
 * inconsistent streams. Tests build a CabSetWriter, alter its fields where damage is wanted,
 * serialise it and read the bytes into a CabSet. An empty string from the read means success;
 * other strings are the error text. The writer keeps the original samples, so it also serves as
 * the expected result.
 */
#include "cabinet/CabSet.h"
#include "cabinet/CabSetWriter.h"
#include "state/BinaryResources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>

namespace
{
using obx::test::CabSetWriter;
using obx::test::noiseMic;

// Copies the raw bytes of a response into floats so that they can be compared exactly; no
// tolerance is needed because neither storing nor zlib changes a bit.
std::vector<float> samplesOf(const juce::MemoryBlock& block)
{
    std::vector<float> samples(static_cast<std::size_t>(ircab::CabSet::getNumSamples(block)));
    std::memcpy(samples.data(), block.getData(), samples.size() * sizeof(float));
    return samples;
}

// The baseline for most tests: key 7 has 3 rows of 4 responses, key 0 has 2 rows of 5. Tests rely
// on these sizes and on which responses are stored raw, so a change here shifts their expected
// values.
CabSetWriter twoMicSet()
{
    CabSetWriter writer;
    writer.text2 = "second";
    // A two-byte UTF-8 character, so the text's byte count differs from its character count.
    writer.text3 = juce::String::fromUTF8("dritt\xc3\xa9");
    writer.gain = -2.5;
    writer.mics.push_back(noiseMic(7, 3, 4, 20, 60, 1));
    writer.mics.push_back(noiseMic(0, 2, 5, 10, 30, 2));
    return writer;
}

// Returns the reader's error text. The stream refers to the bytes without copying them, which is
// fine for a temporary block because it lives until the call ends.
juce::String readInto(ircab::CabSet& set, const juce::MemoryBlock& bytes)
{
    juce::MemoryInputStream stream(bytes, false);
    return set.read(stream);
}

TEST(CabSetReader, ReadsTextsGainAndEveryResponseRawOrCompressed)
{
    const auto writer = twoMicSet();
    ircab::CabSet set;
    ASSERT_EQ(readInto(set, writer.write()), "");

    EXPECT_EQ(set.getText1(), writer.text1);
    EXPECT_EQ(set.getText2(), "second");
    EXPECT_EQ(set.getText3(), writer.text3);
    EXPECT_EQ(set.getGain(), -2.5);
    EXPECT_EQ(set.getLongestLength(), writer.longestLength());
    EXPECT_EQ(set.getSampleRate(), 44100.0);
    ASSERT_EQ(set.getMics().size(), 2u);

    // Sizes are asserted before the responses are compared, because the loops below index the grid
    // by the writer's sizes.
    for (const auto& mic : writer.mics)
    {
        ASSERT_EQ(set.getNumDistances(mic.key), static_cast<int>(mic.rows.size()));
        ASSERT_EQ(set.getNumPositions(mic.key), static_cast<int>(mic.rows[0].responses.size()));
        for (std::size_t r = 0; r < mic.rows.size(); ++r)
            for (std::size_t p = 0; p < mic.rows[r].responses.size(); ++p)
                EXPECT_EQ(samplesOf(set.getResponse(mic.key, int(r), int(p))), mic.rows[r].responses[p].samples)
                    << mic.key << " " << r << " " << p;
    }
    // Three rows are written at 0, 50 and 100, so index 2 is 100. Positions go up in steps of 20,
    // so index 3 is 60.
    EXPECT_EQ(set.getMics().at(7).distances[2].distance, 100);
    EXPECT_EQ(set.getMics().at(7).distances[1].responses[3].position, 60);
    EXPECT_EQ(set.getMics().at(7).distances[0].responses[0].uncompressedSize, 0); // stored raw
    EXPECT_EQ(set.getMics().at(7).distances[1].responses[3].name, "r1p3");
}

// Lookups past the grid, with negative indices or with an unknown key give an empty block rather
// than failing.
TEST(CabSetReader, ResponsesOutsideTheGridAreEmpty)
{
    ircab::CabSet set;
    ASSERT_EQ(readInto(set, twoMicSet().write()), "");

    const struct
    {
        // For key 7, position 4 is one past the last of 4 and row 3 is one past the last of 3.
        int key, row, position;
    } outside[] = { { 7, 0, 4 }, { 7, 3, 0 }, { 7, -1, 0 }, { 7, 0, -1 }, { 5, 0, 0 }, { -1, 0, 0 } };
    for (const auto& c : outside)
    {
        const auto& block = set.getResponse(c.key, c.row, c.position);
        EXPECT_EQ(block.getSize(), 0u) << c.key << " " << c.row << " " << c.position;
        EXPECT_EQ(&block, &set.getResponse(-1, 0, 0)) << "one shared empty block";
    }
    EXPECT_EQ(set.getNumDistances(5), 0);
    EXPECT_EQ(set.getNumPositions(5), 0);
}

// The stream holds three microphones but two distinct keys. The later 1 x 2 grid takes the place
// of the 3 x 4 one as a whole; rows aren't merged.
TEST(CabSetReader, MicrophoneKeyMetAgainReplacesTheEarlierOne)
{
    auto writer = twoMicSet();
    writer.mics.push_back(noiseMic(7, 1, 2, 5, 5, 9));
    ircab::CabSet set;
    ASSERT_EQ(readInto(set, writer.write()), "");
    EXPECT_EQ(set.getMics().size(), 2u);
    EXPECT_EQ(set.getNumDistances(7), 1);
    EXPECT_EQ(samplesOf(set.getResponse(7, 0, 1)), writer.mics[2].rows[0].responses[1].samples);
}

// A negative count is read like zero rather than as an error, both for microphones and for the
// rows of one microphone.
TEST(CabSetReader, NegativeCountsReadNoRecords)
{
    CabSetWriter writer;
    writer.declaredMicCount = -4;
    ircab::CabSet set;
    ASSERT_EQ(readInto(set, writer.write()), "");
    EXPECT_TRUE(set.getMics().empty());

    // Without the override the writer states the real count again, here one microphone whose own
    // row count is -2. The key is still registered, with no rows.
    writer.declaredMicCount.reset();
    writer.mics.push_back({ 15, {}, -2 });
    ASSERT_EQ(readInto(set, writer.write()), "");
    EXPECT_TRUE(set.hasMic(15));
    EXPECT_EQ(set.getNumDistances(15), 0);
}

TEST(CabSetReader, DamagedStreamsAreRefusedAndThePreviousSetStays)
{
    using Damage = std::function<void(CabSetWriter&)>;
    // Each case changes one field of an otherwise valid set, so the error can be traced to that
    // field. A single declared value may contradict the data that follows it.
    const struct
    {
        const char* name;
        Damage damage;
        const char* error;
    } cases[] = {
        { "version 0", [](CabSetWriter& w) { w.version = 0; }, "Invalid file version" },
        { "negative version", [](CabSetWriter& w) { w.version = -3; }, "Invalid file version" },
        { "closing magic", [](CabSetWriter& w) { w.closingMagic = 0x42435641; }, "Invalid cab file" },
        { "stored size past the end",
            [](CabSetWriter& w) { w.mics[0].rows[0].responses[1].declaredStoredSize = 1 << 30; }, "Invalid cab file" },
        { "negative stored size", [](CabSetWriter& w) { w.mics[0].rows[1].responses[0].declaredStoredSize = -8; },
            "Invalid cab file" },
        { "microphone count past the end", [](CabSetWriter& w) { w.declaredMicCount = 0x7fffffff; },
            "Invalid cab file" },
        { "row count past the end", [](CabSetWriter& w) { w.mics[1].declaredCount = 1000000; }, "Invalid cab file" },
        { "response count past the end", [](CabSetWriter& w) { w.mics[0].rows[2].declaredCount = 500000; },
            "Invalid cab file" },
        { "inflated size no stream of that length reaches",
            [](CabSetWriter& w) { w.mics[0].rows[0].responses[1].declaredUncompressedSize = 0x7ffffff0; },
            "Invalid cab file" },
    };

    const auto good = twoMicSet();
    // Looks at a text, the gain, a grid size and the samples of the last response, so a partly
    // overwritten set would show up.
    const auto expectGoodSetKept = [&good](const ircab::CabSet& set, const char* name) {
        EXPECT_EQ(set.getText2(), "second") << name;
        EXPECT_EQ(set.getGain(), -2.5) << name;
        EXPECT_EQ(set.getNumDistances(7), 3) << name;
        EXPECT_EQ(samplesOf(set.getResponse(0, 1, 4)), good.mics[1].rows[1].responses[4].samples) << name;
    };

    for (const auto& c : cases)
    {
        // A fresh set is filled with good data for each case, so one case can't hide the effect of
        // another.
        ircab::CabSet set;
        ASSERT_EQ(readInto(set, good.write()), "");
        auto damaged = good;
        c.damage(damaged);
        EXPECT_EQ(readInto(set, damaged.write()), c.error) << c.name;
        expectGoodSetKept(set, c.name);
    }

    ircab::CabSet set;
    ASSERT_EQ(readInto(set, good.write()), "");
    auto badMagic = good.write();
    // Replaces the last of the four opening bytes, which the writer has no field for.
    static_cast<char*>(badMagic.getData())[3] = 'X';
    EXPECT_EQ(readInto(set, badMagic), "Invalid file format");
    expectGoodSetKept(set, "opening magic");
}

// The declared size is 16 bytes more than zlib delivers; the reader keeps the declared size and
// fills the last 4 floats with zeros.
TEST(CabSetReader, ShortInflatedDataIsPaddedWithZeros)
{
    auto writer = twoMicSet();
    // Response 1 of the first row is one of the compressed ones; response 0 is stored raw and
    // declares an uncompressed size of 0.
    auto& response = writer.mics[0].rows[0].responses[1];
    const auto trueBytes = static_cast<int>(response.samples.size() * sizeof(float));
    response.declaredUncompressedSize = trueBytes + 16;

    ircab::CabSet set;
    ASSERT_EQ(readInto(set, writer.write()), "");
    auto expected = response.samples;
    expected.resize(expected.size() + 4, 0.0f);
    EXPECT_EQ(samplesOf(set.getResponse(7, 0, 1)), expected);
}

// Tries each prefix from 0 bytes to one short of the whole, so the cut falls inside every kind of
// field, including the closing magic. The set starts empty and has to stay empty. A small 2 x 2
// grid keeps the number of reads low.
TEST(CabSetReader, StreamCutAnywhereIsRefused)
{
    CabSetWriter writer;
    writer.mics.push_back(noiseMic(5, 2, 2, 3, 6, 4));
    const auto whole = writer.write();

    for (std::size_t length = 0; length < whole.getSize(); ++length)
    {
        ircab::CabSet set;
        juce::MemoryInputStream stream(whole.getData(), length, false);
        EXPECT_NE(set.read(stream), "") << length;
        EXPECT_TRUE(set.getMics().empty()) << length;
    }
}
} // namespace
