/*
 * Checks the wiring between the product's parameters and its stages, in both directions. Going in,
 * a plain parameter value is set and the stage is asked what it now holds, in its own units.
 * Coming back, an edit made on the cabinet stage is delivered as a notification and must show up
 * as a normalised parameter value, without echoing changes that started at a parameter. The last
 * tests cover the thread side: which changes wait for the message thread, and the mailbox they
 * wait in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

#include "ProductSupport.h"
#include "support/MessagePump.h"

using obx::test::ExposedProduct;
using obx::test::normalisedValue;
using obx::test::setPlain;

namespace
{
// Amplitude gain for a level in dB: 6 dB gives about 1.995, -6 dB about 0.501 and 0 dB exactly 1.
float decibels(float db)
{
    return std::pow(10.0f, db / 20.0f);
}

// One step of the routing table: set the parameter, read the stage back, compare. Switches and
// integer settings are read as floats, so a single comparison serves all rows.
struct RoutingCase
{
    const char* id;
    float plainValue;
    // Asks the stage itself and not the parameter, so a value that stops at the parameter fails
    // the row.
    std::function<float(const ObsidianoxProcessor&)> stageValue;
    // In the stage's units, after the product's conversion: "cab_delay1" at 25 ms expects 0.025 s,
    // "cab_pan1" at 75 expects a right gain of 1.5, and "odrv_tone" at 3.5 expects 100 + 90 * 3.5
    // = 415 Hz.
    float expected;
};

// Hands out a const stage, so a table row can read it but not change it.
const ircab::IrCabFilter& cab(const ObsidianoxProcessor& p)
{
    return *p.getCabStage();
}

const nmdl::VelNAmpFilter& amp(const ObsidianoxProcessor& p)
{
    return *p.getAmpStage();
}

// In order: each row changes its parameter away from the value it holds at that point.
const RoutingCase routingCases[] = {
    { "ngate_on", 1.0f, [](auto& p) { return float(p.getNoiseGate().isEnabled()); }, 1.0f },
    { "ngate_sens", 3.3f, [](auto& p) { return p.getNoiseGate().getSensitivity(); }, 0.33f },
    { "ngate_sens", 10.0f, [](auto& p) { return p.getNoiseGate().getSensitivity(); }, 1.0f },
    { "ngate_sens", 0.0f, [](auto& p) { return p.getNoiseGate().getSensitivity(); }, 0.0f },
    { "ngate_on", 0.0f, [](auto& p) { return float(p.getNoiseGate().isEnabled()); }, 0.0f },
    { "odrv_on", 1.0f, [](auto& p) { return float(p.getOverdrive().isEnabled()); }, 1.0f },
    { "odrv_drive", 7.0f, [](auto& p) { return p.getOverdrive().getDrive(); }, 0.7f },
    { "odrv_tone", 10.0f, [](auto& p) { return p.getOverdrive().getToneHz(); }, 1000.0f },
    { "odrv_tone", 3.5f, [](auto& p) { return p.getOverdrive().getToneHz(); }, 415.0f },
    { "odrv_level", 10.0f, [](auto& p) { return p.getOverdrive().getLevelDb(); }, 4.0f },
    { "odrv_level", 5.0f, [](auto& p) { return p.getOverdrive().getLevelDb(); }, -8.0f },
    { "boost_on", 1.0f, [](auto& p) { return float(p.getBooster().isEnabled()); }, 1.0f },
    { "boost_level", 2.0f, [](auto& p) { return p.getBooster().getLevel(); }, 0.2f },
    { "amp_on", 0.0f, [](auto& p) { return float(p.isAmpOff()); }, 1.0f },
    { "amp_on", 1.0f, [](auto& p) { return float(p.isAmpOff()); }, 0.0f },
    { "amp_gain", 2.0f, [](auto& p) { return amp(p).getModelStage().getMorphPosition(); }, 0.2f },
    { "amp_gain", 10.0f, [](auto& p) { return amp(p).getModelStage().getMorphPosition(); }, 1.0f },
    { "amp_bass", 8.0f, [](auto& p) { return float(amp(p).toneControls.getCore().getBass()); }, 0.8f },
    { "amp_middle", 3.0f, [](auto& p) { return float(amp(p).toneControls.getCore().getMiddle()); }, 0.3f },
    { "amp_treble", 10.0f, [](auto& p) { return float(amp(p).toneControls.getCore().getTreble()); }, 1.0f },
    { "amp_presence", 10.0f, [](auto& p) { return amp(p).getPresenceDb(); }, 12.0f },
    { "amp_presence", 0.0f, [](auto& p) { return amp(p).getPresenceDb(); }, -4.0f },
    { "amp_master", 10.0f, [](auto& p) { return amp(p).getDriveTarget(); }, decibels(6.0f) },
    { "amp_master", 7.5f, [](auto& p) { return amp(p).getMasterTarget(); }, decibels(4.0f) },
    { "amp_master", 2.5f, [](auto& p) { return amp(p).getMasterTarget(); }, 0.5f },
    { "amp_level", -6.0f, [](auto& p) { return amp(p).getLevelTarget(); }, decibels(-6.0f) },
    { "amp_level", 18.0f, [](auto& p) { return amp(p).getLevelTarget(); }, decibels(18.0f) },
    { "cab_on", 0.0f, [](auto& p) { return float(cab(p).isEnabled()); }, 0.0f },
    { "cab_stereo", 0.0f, [](auto& p) { return float(cab(p).isStereo()); }, 0.0f },
    { "cab_stereo", 1.0f, [](auto& p) { return float(cab(p).isStereo()); }, 1.0f },
    { "cab_mic1", 2.0f, [](auto& p) { return float(cab(p).getMicKey(0)); }, 15.0f },
    { "cab_mic1", 1.0f, [](auto& p) { return float(cab(p).getMicKey(0)); }, 0.0f },
    { "cab_mic2", 3.0f, [](auto& p) { return float(cab(p).getMicKey(1)); }, 5.0f },
    { "cab_mic2", 0.0f, [](auto& p) { return float(cab(p).getMicKey(1)); }, 7.0f },
    { "cab_position1", 30.0f, [](auto& p) { return float(cab(p).getPosition(0)); }, 30.0f },
    { "cab_position2", 70.0f, [](auto& p) { return float(cab(p).getPosition(1)); }, 70.0f },
    { "cab_mic1_distance", 40.0f, [](auto& p) { return float(cab(p).getDistance(0)); }, 40.0f },
    { "cab_distance2", 90.0f, [](auto& p) { return float(cab(p).getDistance(1)); }, 90.0f },
    { "cab_level1", 100.0f, [](auto& p) { return cab(p).getLevelGain(0); }, decibels(6.0f) },
    { "cab_level1", 1.0f, [](auto& p) { return cab(p).getLevelGain(0); }, decibels(-6.0f) },
    { "cab_level2", 0.0f, [](auto& p) { return cab(p).getLevelGain(1); }, 0.0f },
    { "cab_pan1", 0.0f, [](auto& p) { return cab(p).getPanGain(0, 0); }, 2.0f },
    { "cab_pan1", 75.0f, [](auto& p) { return cab(p).getPanGain(0, 1); }, 1.5f },
    { "cab_pan2", 100.0f, [](auto& p) { return cab(p).getPanGain(1, 1); }, 2.0f },
    { "cab_lowcut1", 200.0f, [](auto& p) { return cab(p).getLowCut(0).getFrequency(); }, 200.0f },
    { "cab_lowcut2", 350.0f, [](auto& p) { return cab(p).getLowCut(1).getFrequency(); }, 350.0f },
    { "cab_hicut1", 5000.0f, [](auto& p) { return cab(p).getHighCut(0).getFrequency(); }, 5000.0f },
    { "cab_hicut2", 9000.0f, [](auto& p) { return cab(p).getHighCut(1).getFrequency(); }, 9000.0f },
    { "cab_phase1", 1.0f, [](auto& p) { return float(cab(p).isPolarityInverted(0)); }, 1.0f },
    { "cab_phase2", 1.0f, [](auto& p) { return float(cab(p).isPolarityInverted(1)); }, 1.0f },
    { "cab_phase1", 0.0f, [](auto& p) { return float(cab(p).isPolarityInverted(0)); }, 0.0f },
    { "cab_delay1", 25.0f, [](auto& p) { return cab(p).getDelayTime(0); }, 0.025f },
    { "cab_delay2", 3.0f, [](auto& p) { return cab(p).getDelayTime(1); }, 0.003f },
    { "cab_makeup", -6.0f, [](auto& p) { return cab(p).getMakeup(); }, -6.0f },
};
}

// Runs the whole table on one processor, which is why the order of the rows matters. There is no
// prepare and no message pump between setting and reading, so each value has to reach its stage
// within the parameter change itself.
TEST(ProductRouting, EveryParameterReachesItsStageInItsUnits)
{
    ExposedProduct processor;
    for (const auto& row : routingCases)
    {
        SCOPED_TRACE(juce::String(row.id) + " = " + juce::String(row.plainValue));
        setPlain(processor, row.id, row.plainValue);
        // The tolerance is relative above 1 and absolute below it: 5000 Hz may be off by 0.05, a
        // delay of 0.025 s by 0.00001.
        EXPECT_NEAR(row.stageValue(processor), row.expected, 1.0e-5f * std::max(1.0f, std::abs(row.expected)));
    }
}

TEST(ProductRouting, ProductParametersStillReachTheMessageThread)
{
    // The product consumes its own ids and still leaves them marked for the message thread,
    // which mirrors them into the active A/B slot.
    ExposedProduct processor;
    // Clears what construction may have left pending, so that the marks seen below come from the
    // changes made here.
    obx::test::pumpMessages();
    for (const auto* id : { "ngate_sens", "odrv_level", "cab_level1" })
    {
        setPlain(processor, id, 2.0f);
        EXPECT_TRUE(processor.findSmoother(id)->isPending()) << id;
    }
    // The pump is the step that copies the marked values into the active slot; reading the slot
    // before it would find the old ones.
    obx::test::pumpMessages();
    const auto slot = processor.copySlot(processor.getActiveABIndex());
    // The slot holds the normalised value, not the plain 2.0 that was set.
    EXPECT_NEAR(slot->getDoubleAttribute("ngate_sens"), normalisedValue(processor, "ngate_sens"), 1e-7);
}

// The opposite direction to the routing table: the stage is edited directly, as a cabinet view
// would, and the parameter has to follow. The null last argument names no initiator, so the
// processor is not left out when listeners are told.
TEST(ProductRouting, CabinetEditsMoveTheMicrophoneParameters)
{
    ExposedProduct processor;
    auto& stage = *processor.getCabStage();

    struct Edit
    {
        std::function<void()> apply;
        const char* id;
        // Normalised, not plain. The microphone choices 0 to 3 stand for the keys 7, 0, 15 and 5,
        // so key 15 is choice 2 and expects 2/3; a distance of 40 on the 0 to 100 range expects
        // 0.4.
        float expected;
    };
    // The order counts: microphone 2 goes through keys 5, 15 and 7, so each edit is a real change,
    // and the final key 7 is what the check after the loop relies on.
    const Edit edits[] = {
        { [&] { stage.setMic(1, 5, nullptr); }, "cab_mic2", 1.0f },
        { [&] { stage.setMic(1, 15, nullptr); }, "cab_mic2", 2.0f / 3.0f },
        { [&] { stage.setMic(1, 7, nullptr); }, "cab_mic2", 0.0f },
        { [&] { stage.setMic(0, 0, nullptr); }, "cab_mic1", 1.0f / 3.0f },
        { [&] { stage.setDistance(0, 40, nullptr); }, "cab_mic1_distance", 0.4f },
        { [&] { stage.setDistance(1, 100, nullptr); }, "cab_distance2", 1.0f },
        { [&] { stage.setPosition(0, 12, nullptr); }, "cab_position1", 0.12f },
        { [&] { stage.setPosition(1, 70, nullptr); }, "cab_position2", 0.7f },
    };
    for (const auto& edit : edits)
    {
        SCOPED_TRACE(edit.id);
        edit.apply();
        // An edit leaves its notification pending; delivering it here runs the write-back at once,
        // without waiting for a message pump.
        stage.deliverPendingNotifications();
        EXPECT_NEAR(normalisedValue(processor, edit.id), edit.expected, 1e-6f);
    }

    // The write-back's own notification finds the stage already there: nothing moves again.
    EXPECT_EQ(stage.getMicKey(1), 7);
    EXPECT_EQ(stage.getDistance(0), 40);
}

TEST(ProductRouting, CabinetNotificationsThatDoNotBelongAreIgnored)
{
    ExposedProduct processor;
    // Choice 2 is two thirds normalised, so a wrongly accepted key 5, which would give 1.0, could
    // not go unnoticed.
    setPlain(processor, "cab_mic1", 2.0f);
    const auto before = normalisedValue(processor, "cab_mic1");

    // A key without a choice, a microphone the rack does not have, another cabinet stage.
    processor.micChanged(*processor.getCabStage(), 0, 3);
    // Key 5 is a valid choice, so the index alone has to rule this out: the microphones are 0 and
    // 1.
    processor.micChanged(*processor.getCabStage(), 2, 5);
    // Both calls below carry a valid index and a valid value; which stage they come from is the
    // one reason to ignore them.
    ircab::IrCabFilter otherStage;
    processor.micChanged(otherStage, 0, 5);
    processor.distanceChanged(otherStage, 0, 90);
    EXPECT_EQ(normalisedValue(processor, "cab_mic1"), before);
    // Still the default distance of 15 out of 100; the ignored call would have made it 0.9.
    EXPECT_NEAR(normalisedValue(processor, "cab_mic1_distance"), 0.15f, 1e-6f);
}

TEST(ProductRouting, OwnChangesAreNotEchoedToTheRack)
{
    // A parameter change reaches the stage with the rack as initiator: other listeners hear of
    // it, the rack does not, so no second gesture is sent to the host.
    struct CountingListener : ircab::IrCabFilter::Listener
    {
        int mics = 0;
        void micChanged(ircab::IrCabFilter&, int, int) override { ++mics; }
        void distanceChanged(ircab::IrCabFilter&, int, int) override {}
        void positionChanged(ircab::IrCabFilter&, int, int) override {}
    } view;

    struct GestureCounter : juce::AudioProcessorListener
    {
        int gestures = 0;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
        // The write-back wraps its parameter change in a gesture, so counting the beginnings is
        // enough to notice one.
        void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++gestures; }
    } host;

    // Declared after both listeners and so destroyed before them: it cannot be left holding a
    // pointer to a listener that is gone.
    ExposedProduct processor;
    processor.getCabStage()->addListener(&view);
    processor.addListener(&host);
    setPlain(processor, "cab_mic1", 3.0f);
    // Without this the notification would still be pending, and a gesture count of zero would
    // prove nothing.
    processor.getCabStage()->deliverPendingNotifications();
    // Shows that the notification really went out, which gives the zero below its meaning.
    EXPECT_EQ(view.mics, 1);
    EXPECT_EQ(host.gestures, 0);
    processor.removeListener(&host);
    processor.getCabStage()->removeListener(&view);
}

// Compares against reference engines instead of fixed numbers: the processor gets the knob value,
// the reference gets the engine value directly, and both must then report the same parameter. Any
// conversion an engine does on its own input therefore cancels out.
TEST(ProductRouting, EffectsParametersReachBothEffectEngines)
{
    ExposedProduct processor;
    ObsidianoxProcessor::ChorusHolder& chorus = processor.getChorus();
    ObsidianoxProcessor::OxRoomAndHallReverb& reverb = processor.getReverb();

    setPlain(processor, "chorus_on", 1.0f);
    setPlain(processor, "reverb_on", 1.0f);
    EXPECT_TRUE(chorus.enabled.load());
    EXPECT_TRUE(reverb.enabled.load());
    setPlain(processor, "reverb_hall", 1.0f);
    EXPECT_EQ(reverb.getActiveEngine(), reverb.getHall());
    setPlain(processor, "reverb_hall", 0.0f);
    EXPECT_EQ(reverb.getActiveEngine(), reverb.getRoom());

    // The knobs arrive in the engines' own units: what an engine holds after being given that
    // value directly.
    struct KnobCase
    {
        const char* id;
        float knob;
        // Index under which the engine reports the parameter, counted from 0.
        int engineIndex;
        // Most knobs are simply multiplied by ten, such as a depth of 7 giving 70. Two are not:
        // "chorus_center" at 10 gives 90 and "reverb_time" at 5 gives 45.
        float engineValue;
    };
    const KnobCase chorusKnobs[] = {
        { "chorus_speed", 10.0f, 0, 100.0f },
        { "chorus_depth", 7.0f, 1, 70.0f },
        { "chorus_center", 10.0f, 2, 90.0f },
        { "chorus_drywet", 2.5f, 3, 25.0f },
    };
    const KnobCase reverbKnobs[] = {
        { "reverb_time", 5.0f, 0, 45.0f },
        { "reverb_low_damp", 8.0f, 1, 80.0f },
        { "reverb_hi_damp", 1.0f, 2, 10.0f },
        { "reverb_pre_delay", 3.0f, 3, 30.0f },
        { "reverb_drywet", 9.0f, 4, 90.0f },
    };

    // Built for 44100 Hz, the rate the sample counts at the end of this test are based on as well.
    vel_effects::VelChorusStereo chorusReference(0, 44100.0);
    for (const auto& c : chorusKnobs)
    {
        SCOPED_TRACE(c.id);
        setPlain(processor, c.id, c.knob);
        chorusReference.setParameter(c.engineIndex, c.engineValue);
        EXPECT_FLOAT_EQ(
            chorus.getEngine()->getParameterValue(c.engineIndex), chorusReference.getParameterValue(c.engineIndex));
    }

    vel_effects::VelRoomAndHallReverb reverbReference(44100.0);
    for (const auto& c : reverbKnobs)
    {
        SCOPED_TRACE(c.id);
        setPlain(processor, c.id, c.knob);
        // The combined reverb numbers these parameters one higher than its engines do:
        // "reverb_time" is set as 1 here and read back as 0 below.
        reverbReference.setParameter(c.engineIndex + 1, c.engineValue);
        // The room was selected last, yet the hall is compared too: knob changes must reach the
        // inactive engine as well, or switching engines would bring back old settings.
        for (auto engines : { std::pair<vel_effects::VelEffectDsp*, vel_effects::VelEffectDsp*> {
                                  reverb.getRoom(), reverbReference.getRoom() },
                 { reverb.getHall(), reverbReference.getHall() } })
            EXPECT_FLOAT_EQ(
                engines.first->getParameterValue(c.engineIndex), engines.second->getParameterValue(c.engineIndex));
    }

    // The ends of the ranges, as the engines take them: speed 10 asks for 100 and plays the top
    // rate, a pre-delay of 1 is 10 ms.
    setPlain(processor, "chorus_speed", 10.0f);
    EXPECT_EQ(chorus.getEngine()->getLfoRateHz(), 10.0f);
    setPlain(processor, "reverb_pre_delay", 1.0f);
    // 10 ms at 44100 Hz is 441 samples, and both engines must agree on it.
    EXPECT_EQ(reverb.getRoom()->getPreDelaySamples(), 441);
    EXPECT_EQ(reverb.getHall()->getPreDelaySamples(), 441);
}

TEST(ProductRouting, MicrophoneChangesOffTheMessageThreadMixThereLater)
{
    // A host automating a microphone on its audio thread must not mix a response there (mixing
    // allocates): the change waits for the message thread, which applies the latest value.
    ExposedProduct processor;
    // Applies the defaults, so microphone 1 starts from key 7 and a later change of key is
    // visible.
    processor.prepareToProcess(48000.0, 512);
    obx::test::pumpMessages();
    ASSERT_EQ(cab(processor).getMicKey(0), 7);

    std::thread audio([&] {
        setPlain(processor, "cab_mic1", 1.0f);
        setPlain(processor, "cab_mic1", 2.0f);
        setPlain(processor, "cab_position1", 60.0f);
        setPlain(processor, "cab_level1", 20.0f); // no mix: applied at once
    });
    // After the join the three waiting changes have all been made, and as nothing has pumped
    // messages since, none of them can have been applied yet.
    audio.join();
    EXPECT_EQ(cab(processor).getMicKey(0), 7);
    EXPECT_NE(cab(processor).getPosition(0), 60);

    // The waiting work is picked up by a timer, so messages have to be pumped for a while and not
    // just once.
    obx::test::pumpMessagesFor(100);
    // Key 15 belongs to choice 2, the later of the two changes; choice 1 would have left key 0.
    EXPECT_EQ(cab(processor).getMicKey(0), 15);
    EXPECT_EQ(cab(processor).getPosition(0), 60);

    // On the message thread the mix happens at once.
    setPlain(processor, "cab_mic1", 3.0f);
    // Read without a pump in between: choice 3 has already become key 5.
    EXPECT_EQ(cab(processor).getMicKey(0), 5);
}

// Everything an instance leaves for the message thread (its parameter updates, microphone mixes,
// model loads, the cabinet's notifications and the tone stack's rebuilds) goes through one
// mailbox with one timer, so idle instances cost one timer each; a second instance has its own.
TEST(ProductRouting, AnInstanceAndItsStagesShareOneMessageThreadMailbox)
{
    ExposedProduct first, second;
    const auto& mailbox = first.getMailbox();
    // Has to come first and stop the test: with a null mailbox, the comparisons below could pass
    // just because the stages have none either.
    ASSERT_NE(mailbox, nullptr);
    EXPECT_EQ(cab(first).getMailbox(), mailbox);
    EXPECT_EQ(amp(first).toneControls.getCore().getMailbox(), mailbox);
    EXPECT_NE(second.getMailbox(), mailbox);
}
