/*
 * Tests the room and hall reverb engines alone and then the pair that holds both and runs one at a
 * time. Setters move a target at once while the value used in processing glides there, so
 * measurements of settled behaviour first call settle on a fresh engine. Impulse responses supply
 * onset and decay time, noise runs supply the comparisons between block sizes and processing
 * paths, and long silences show what the tail leaves behind.
 */
#include "EffectTestSignals.h"

#include "effects/VelRoomAndHallReverb.h"

#include <gtest/gtest.h>

using vel_effects::VelReverbBase;
using vel_effects::VelReverbHall;
using vel_effects::VelReverbRoom;
using vel_effects::VelRoomAndHallReverb;
using namespace effect_test;

namespace
{
constexpr double rate = 44100.0;

enum class Character
{
    room,
    hall
};

const char* nameOf(Character c)
{
    return c == Character::room ? "room" : "hall";
}

std::unique_ptr<VelReverbBase> makeEngine(Character c)
{
    if (c == Character::room)
        return std::make_unique<VelReverbRoom>(rate);
    return std::make_unique<VelReverbHall>(rate);
}

// Wet signal of a unit impulse on both inputs (the dry impulse at sample 0 removed).
std::vector<float> impulseResponse(VelReverbBase& engine, std::size_t length)
{
    StereoSignal in(length);
    // The dry copy must come back as exactly 0.5 at sample 0 to cancel below; any remainder there
    // would make firstNonZero report an onset of 0.
    in.left[0] = in.right[0] = 0.5f;
    auto out = run(engine, in, 4096);
    out.left[0] -= 0.5f;
    return out.left;
}

// Time for the energy still to come (backward-integrated) to fall 60 dB below the total.
double decaySeconds(const std::vector<float>& response)
{
    // Entry i holds the energy of samples i to the end, with an extra zero entry for the sum to
    // start from. Double keeps small late contributions from being lost in the total.
    std::vector<double> remaining(response.size() + 1, 0.0);
    for (std::size_t i = response.size(); i-- > 0;)
        remaining[i] = remaining[i + 1] + double(response[i]) * double(response[i]);
    // 60 dB in energy is a factor of 1e-6. For { 1, 0.0005 } the remainders are 1.00000025 and
    // 0.00000025, so index 1 is the answer. A silent response gives 0 s.
    for (std::size_t i = 0; i < response.size(); ++i)
        if (remaining[i] <= remaining[0] * 1e-6)
            return double(i) / rate;
    // Not decayed within the recording, so its full length is returned; callers need a response
    // longer than the decay.
    return double(response.size()) / rate;
}

std::size_t firstNonZero(const std::vector<float>& x)
{
    for (std::size_t i = 0; i < x.size(); ++i)
        if (x[i] != 0.0f)
            return i;
    // An all-zero signal gives the length, an index one past the end.
    return x.size();
}

// Settles every smoothed value by running silence through the engine.
void settle(vel_effects::VelEffectDsp& engine)
{
    // The silence also advances a tail already inside the engine, so call this before feeding the
    // signal to be measured.
    silence(engine, 44100);
}
} // namespace

TEST(VelReverb, FeedbackFollowsTheTimeOverEachCharacter)
{
    struct Case
    {
        Character character;
        float time;
        float feedback;
    };
    // The expected values fit low + (high - low) * (1 - (1 - time / 90)^2). At 45 the last factor
    // is 0.75: the room gives 0.125 + 0.375 * 0.75 = 0.40625 and the hall 0.25 + 0.5 * 0.75 =
    // 0.625. Times of 200 and -5 act as 90 and 0.
    const Case cases[] = {
        { Character::room, 0.0f, 0.125f },
        { Character::room, 90.0f, 0.5f },
        { Character::room, 45.0f, 0.40625f },
        { Character::room, 200.0f, 0.5f },
        { Character::hall, 0.0f, 0.25f },
        { Character::hall, 90.0f, 0.75f },
        { Character::hall, 45.0f, 0.625f },
        { Character::hall, -5.0f, 0.25f },
    };
    for (const auto& c : cases)
    {
        auto engine = makeEngine(c.character);
        engine->setParameter(VelReverbBase::timeRow, c.time);
        // The target is readable at once; getFeedback follows as samples are processed, hence the
        // settle and the wider tolerance below.
        EXPECT_NEAR(engine->getFeedbackTarget(), c.feedback, 1e-6f) << nameOf(c.character) << " " << c.time;
        settle(*engine);
        EXPECT_NEAR(engine->getFeedback(), c.feedback, 5e-5f) << nameOf(c.character) << " " << c.time;
    }
}

TEST(VelReverb, DampingPolesAndPreDelayFollowTheirRows)
{
    for (Character character : { Character::room, Character::hall })
    {
        auto engine = makeEngine(character);
        engine->setParameter(VelReverbBase::lowDampRow, 0.0f);
        EXPECT_NEAR(engine->getLowDampPoleTarget(), 0.999858f, 1e-6f);
        engine->setParameter(VelReverbBase::lowDampRow, 100.0f);
        EXPECT_NEAR(engine->getLowDampPoleTarget(), 0.867208f, 1e-6f);
        engine->setParameter(VelReverbBase::highDampRow, 0.0f);
        EXPECT_NEAR(engine->getHighDampCoefficientTarget(), 1.0f, 1e-6f);
        engine->setParameter(VelReverbBase::highDampRow, 100.0f);
        EXPECT_NEAR(engine->getHighDampCoefficientTarget(), 0.068760f, 1e-6f);

        // Milliseconds times 44.1, as whole samples: 2.5 ms is 110.25, which gives 110.
        const std::pair<float, int> preDelays[] = { { 0.0f, 0 }, { 10.0f, 441 }, { 100.0f, 4410 }, { 2.5f, 110 } };
        for (const auto& [ms, samples] : preDelays)
        {
            engine->setParameter(VelReverbBase::preDelayRow, ms);
            EXPECT_EQ(engine->getPreDelaySamples(), samples) << ms;
            EXPECT_EQ(engine->getParameterValue(VelReverbBase::preDelayRow), ms);
        }

        engine->setParameter(VelReverbBase::wetRow, 50.0f);
        // Halfway up the row the target is a quarter, so neither level is the plain fraction of
        // the knob.
        EXPECT_FLOAT_EQ(engine->getWetTarget(), 0.25f);
        engine->setParameter(VelReverbBase::inputRow, 50.0f);
        EXPECT_FLOAT_EQ(engine->getInputLevelTarget(), 0.25f);
    }
}

TEST(VelReverb, PreDelayMovesTheOnset)
{
    for (Character character : { Character::room, Character::hall })
    {
        std::size_t onset[2] = {};
        for (int i = 0; i < 2; ++i)
        {
            auto engine = makeEngine(character);
            engine->setParameter(VelReverbBase::preDelayRow, i == 0 ? 0.0f : 10.0f);
            settle(*engine);
            // The onset search tests for exact zero, so this relies on a fresh engine staying at
            // zero through the settling silence.
            onset[i] = firstNonZero(impulseResponse(*engine, 8192));
        }
        EXPECT_LT(onset[0], 8192u) << nameOf(character);
        EXPECT_EQ(onset[1], onset[0] + 441) << nameOf(character);
    }
}

TEST(VelReverb, WetZeroPassesTheInput)
{
    for (Character character : { Character::room, Character::hall })
    {
        auto engine = makeEngine(character);
        engine->setParameter(VelReverbBase::wetRow, 0.0f);
        // Noise up to 1.4 exceeds full scale, so the output clamp is checked together with the dry
        // path.
        const auto in = noise(30000, 4, 1.4f);
        const auto out = run(*engine, in, 1000);
        for (std::size_t i = 0; i < in.size(); ++i)
        {
            // Up to the rounding of the output's small-value flush.
            ASSERT_NEAR(out.left[i], std::clamp(in.left[i], -1.0f, 1.0f), 1.2e-7f) << i;
            ASSERT_NEAR(out.right[i], std::clamp(in.right[i], -1.0f, 1.0f), 1.2e-7f) << i;
        }
    }
}

TEST(VelReverb, DecayTimeGrowsWithTheTime)
{
    for (Character character : { Character::room, Character::hall })
    {
        double previous = 0.0;
        for (float time : { 0.0f, 30.0f, 60.0f, 90.0f })
        {
            auto engine = makeEngine(character);
            engine->setParameter(VelReverbBase::timeRow, time);
            engine->setParameter(VelReverbBase::wetRow, 100.0f);
            settle(*engine);
            // Twelve seconds of response against a limit of 10 s: an unfinished decay comes back
            // as the full length and fails the check.
            const double t60 = decaySeconds(impulseResponse(*engine, 12 * 44100));
            // Each step up in time must lengthen the decay by more than 5 %; for the first, with
            // previous at 0, a positive result is enough.
            EXPECT_GT(t60, previous * 1.05) << nameOf(character) << " " << time;
            EXPECT_LT(t60, 10.0) << nameOf(character) << " " << time;
            previous = t60;
        }
    }
}

TEST(VelReverb, InPlaceAndBlockSizesGiveTheSameOutput)
{
    const auto in = noise(30000, 5, 0.8f);
    for (Character character : { Character::room, Character::hall })
    {
        const auto expected = run(*makeEngine(character), in, 4096);
        for (int blockSize : { 1, 13, 512 })
        {
            // State carries over between calls, so each block length starts on a new engine as the
            // reference did.
            auto engine = makeEngine(character);
            auto buffer = in;
            for (std::size_t start = 0; start < in.size(); start += std::size_t(blockSize))
            {
                const int n = int(std::min<std::size_t>(std::size_t(blockSize), in.size() - start));
                float* io[2] = { buffer.left.data() + start, buffer.right.data() + start };
                engine->process(nullptr, io, io, n);
            }
            ASSERT_EQ(buffer.left, expected.left) << nameOf(character) << " " << blockSize;
            ASSERT_EQ(buffer.right, expected.right) << nameOf(character) << " " << blockSize;
        }
    }
}

TEST(VelReverb, SimdPathMatchesThePortableFormBitForBit)
{
    for (Character character : { Character::room, Character::hall })
    {
        auto fast = makeEngine(character);
        auto portable = makeEngine(character);
        auto in = noise(44100 * 3, 12, 1.3f);
        in.left[100] = 1e-12f;
        // The exact comparison fails on NaN, so this sample also has to be replaced inside both
        // paths.
        in.right[200] = std::nanf("");
        StereoSignal fastOut(in.size()), portableOut(in.size());
        std::mt19937 rng(2);
        std::uniform_real_distribution<float> knob(0.0f, 100.0f);
        const int sizes[] = { 1000, 3, 257, 64, 13, 256, 1 };
        std::size_t call = 0;
        for (std::size_t start = 0; start < in.size(); start += std::size_t(sizes[call++ % std::size(sizes)]))
        {
            // Move every parameter now and then so the smoothers are exercised too.
            if (call % 20 == 0)
                for (int row = 0; row < VelReverbBase::rowCount; ++row)
                {
                    // The time row ends at 90, so its knob value is scaled to 0..90; both engines
                    // must receive the same number.
                    const float value = row == VelReverbBase::timeRow ? knob(rng) * 0.9f : knob(rng);
                    fast->setParameter(row, value);
                    portable->setParameter(row, value);
                }
            // Reads call before the loop header advances it, so n and the step taken by start come
            // from the same entry. Only the last block can be shortened.
            const int n = int(std::min<std::size_t>(std::size_t(sizes[call % std::size(sizes)]), in.size() - start));
            const float* input[2] = { in.left.data() + start, in.right.data() + start };
            float* a[2] = { fastOut.left.data() + start, fastOut.right.data() + start };
            float* b[2] = { portableOut.left.data() + start, portableOut.right.data() + start };
            fast->process(nullptr, input, a, n);
            portable->processPortable(input, b, n);
        }
        EXPECT_EQ(fastOut.left, portableOut.left) << nameOf(character);
        EXPECT_EQ(fastOut.right, portableOut.right) << nameOf(character);
        EXPECT_GT(peak(fastOut.left, 1000), 0.9f); // loud enough to clip inside
    }
}

TEST(VelReverb, TailSettlesWithoutSubnormals)
{
    for (Character character : { Character::room, Character::hall })
    {
        auto engine = makeEngine(character);
        engine->setParameter(VelReverbBase::timeRow, 90.0f);
        engine->setParameter(VelReverbBase::wetRow, 100.0f);
        run(*engine, noise(44100, 8, 1.0f));
        float lastPeak = 1.0f;
        // The peak is overwritten each second, so the check after the loop applies to the
        // fortieth; subnormals are rejected in every one.
        for (int second = 0; second < 40; ++second)
        {
            const auto tail = silence(*engine, 44100);
            ASSERT_FALSE(hasSubnormal(tail.left) || hasSubnormal(tail.right)) << nameOf(character) << " " << second;
            lastPeak = std::max(peak(tail.left), peak(tail.right));
        }
        // What remains is a standing residue a few steps of the flush's 2^-30 grid high.
        EXPECT_LT(lastPeak, 1e-7f) << nameOf(character);
    }
}

TEST(VelRoomAndHallReverb, HallIsActiveAfterConstructionWithTheRoomDefaults)
{
    VelRoomAndHallReverb pair(rate);
    EXPECT_EQ(pair.getActiveEngine(), pair.getHall());
    EXPECT_EQ(pair.getEngineId(), 0);
    EXPECT_EQ(pair.getRoom()->getEngineId(), 0x370000);
    EXPECT_EQ(pair.getHall()->getEngineId(), 0x350000);
    ASSERT_EQ(pair.getParameterCount(), 7);

    const float roomDefaults[] = { 35.0f / 90.0f, 0.46f, 0.25f, 0.0f, 0.59f, 1.0f };
    for (VelReverbBase* engine :
        { static_cast<VelReverbBase*>(pair.getRoom()), static_cast<VelReverbBase*>(pair.getHall()) })
        for (int row = 0; row < 6; ++row)
            EXPECT_FLOAT_EQ(engine->getParameterValue(row), roomDefaults[row]) << engine->getEngineId() << " " << row;

    // A hall on its own starts from its own table.
    VelReverbHall hall(rate);
    // 59 / 90 and not the 35 / 90 found in the pair, so the loop above would notice a hall left on
    // its own defaults.
    EXPECT_FLOAT_EQ(hall.getParameterValue(VelReverbBase::timeRow), 59.0f / 90.0f);
    EXPECT_FLOAT_EQ(hall.getParameterValue(VelReverbBase::wetRow), 0.44f);
}

TEST(VelRoomAndHallReverb, TypeRowSwitchesAndOtherRowsReachBothEngines)
{
    VelRoomAndHallReverb pair(rate);
    pair.setParameter(0, 1.0f);
    EXPECT_EQ(pair.getActiveEngine(), pair.getRoom());
    pair.setParameter(0, 0.0f);
    EXPECT_EQ(pair.getActiveEngine(), pair.getHall());
    pair.setParameter(0, 0.01f);
    EXPECT_EQ(pair.getActiveEngine(), pair.getRoom());

    // Pair rows are the engine rows shifted by one: 1 is the time, 4 the pre-delay in
    // milliseconds. The same time of 90 gives each engine its own top feedback.
    pair.setParameter(1, 90.0f);
    pair.setParameter(4, 10.0f);
    pair.setParameter(9, 50.0f); // beyond the table: ignored
    EXPECT_FLOAT_EQ(pair.getRoom()->getFeedbackTarget(), 0.5f);
    EXPECT_FLOAT_EQ(pair.getHall()->getFeedbackTarget(), 0.75f);
    EXPECT_EQ(pair.getRoom()->getPreDelaySamples(), 441);
    EXPECT_EQ(pair.getHall()->getPreDelaySamples(), 441);
}

TEST(VelRoomAndHallReverb, SwitchingKeepsTheInactiveEnginesTail)
{
    const auto burst = noise(2000, 6, 0.7f);
    const std::size_t tailLength = 30000;

    // Reference: the hall alone, burst then silence.
    VelRoomAndHallReverb reference(rate);
    run(reference, burst);
    const auto expected = silence(reference, tailLength);

    // Same, but the room plays for a while in between; the hall resumes exactly where it was.
    VelRoomAndHallReverb pair(rate);
    run(pair, burst);
    pair.setParameter(0, 1.0f);
    // If the hall ran on during these 5000 samples, its tail would be that far ahead and the
    // comparison below would fail.
    const auto roomPart = run(pair, noise(5000, 7, 0.5f));
    EXPECT_GT(peak(roomPart.left), 0.0f);
    pair.setParameter(0, 0.0f);
    const auto resumed = silence(pair, tailLength);
    EXPECT_EQ(resumed.left, expected.left);
    EXPECT_EQ(resumed.right, expected.right);
    // Rules out a match between two silent signals.
    EXPECT_GT(peak(resumed.left), 1e-3f);
}
