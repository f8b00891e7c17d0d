/*
 * Sets the processor's switches and checks what the rack editor then shows: lamp frames, knob
 * image ids, the amplifier's glow photograph, the disabler and the colour of the microphone texts.
 * A State is written by apply, the message queue is pumped so that the editor can follow, and
 * checkState works out the expected picture from the same State. The remaining tests cover an
 * editor opened on switches that are already set, changes from other threads, the merging of
 * several changes into one update, and the reuse of the resampled glow picture.
 */
#include "RackEditorSupport.h"

#include "state/BinResManager.h"
#include "state/ImageResampler.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

// Lamps, lit and dark knobs, the amplifier's glow, the channel disabler and the microphone texts
// as the switches and "bypass" set them.
namespace
{
using namespace obx::test;

// These switches share the one State field sections, so apply sets them together and checkState
// expects the same frame from their lamps.
const char* const sectionSwitches[] = { "ngate_on", "odrv_on", "boost_on", "chorus_on", "reverb_on" };

// The knobs each section's lamp switches, with their lit image.
const std::map<juce::String, std::vector<std::pair<const char*, int>>> sectionKnobs {
    { "ngate_on", { { "ngate_sens", 8 } } },
    { "odrv_on", { { "odrv_drive", 8 }, { "odrv_tone", 8 }, { "odrv_level", 8 } } },
    { "boost_on", { { "boost_level", 8 } } },
    { "chorus_on", { { "chorus_speed", 8 }, { "chorus_depth", 8 }, { "chorus_center", 8 }, { "chorus_drywet", 8 } } },
    { "reverb_on", { { "reverb_time", 8 }, { "reverb_pre_delay", 8 }, { "reverb_drywet", 8 }, { "reverb_hi_damp", 8 },
                       { "reverb_low_damp", 8 } } },
    { "left", // the cabinet lamp's
        { { "cab_position1", 8 }, { "cab_mic1_distance", 8 }, { "cab_pan1", 9 }, { "cab_level1", 9 },
            { "cab_lowcut1", 8 }, { "cab_hicut1", 10 }, { "cab_delay1", 8 } } },
    { "right", // the stereo lamp's
        { { "cab_position2", 8 }, { "cab_distance2", 8 }, { "cab_pan2", 9 }, { "cab_level2", 9 }, { "cab_lowcut2", 8 },
            { "cab_hicut2", 10 }, { "cab_delay2", 8 } } },
};
// These knobs are kept out of sectionKnobs because they have three looks, dark, lit and red, where
// the section knobs have two.
const char* const ampKnobs[]
    = { "amp_gain", "amp_bass", "amp_middle", "amp_treble", "amp_presence", "amp_master", "amp_level" };

// The defaults describe a rack with everything on and the red channel off. The test's table fills
// the fields by position, so their order matters: { "cabinet mono", false, true, false, true,
// false } reaches as far as cabStereo and leaves sections and both phases on.
struct State
{
    const char* name;
    bool bypass = false, ampOn = true, ampRed = false, cabOn = true, cabStereo = true, sections = true;
    bool phase1 = true, phase2 = true;
};

// Writes off values as well as on values, so nothing that a State describes is left over from the
// previous one on the same processor. The editor is not touched here; callers pump messages before
// they look at it.
void apply(ObsidianoxProcessor& processor, const State& s)
{
    setPlain(processor, "bypass", s.bypass ? 1.0f : 0.0f);
    setPlain(processor, "amp_on", s.ampOn ? 1.0f : 0.0f);
    setPlain(processor, "amp_red", s.ampRed ? 1.0f : 0.0f);
    setPlain(processor, "cab_on", s.cabOn ? 1.0f : 0.0f);
    setPlain(processor, "cab_stereo", s.cabStereo ? 1.0f : 0.0f);
    setPlain(processor, "cab_phase1", s.phase1 ? 1.0f : 0.0f);
    setPlain(processor, "cab_phase2", s.phase2 ? 1.0f : 0.0f);
    for (const auto* id : sectionSwitches)
        setPlain(processor, id, s.sections ? 1.0f : 0.0f);
}

// Pixels of a label's text drawn in one colour.
int textPixels(juce::Component& choice, juce::Colour colour)
{
    juce::Label* label = nullptr;
    // The cast yields null for children that are not labels, so after a search without success
    // label is null again.
    for (auto* child : dynamic_cast<cmn::ParamChoice&>(choice).getComboBox().getChildren())
        if ((label = dynamic_cast<juce::Label*>(child)) != nullptr)
            break;
    // A count of -1 fails both checks made in checkState, more than 0 and exactly 0, so a missing
    // label cannot pass as text without the colour.
    if (label == nullptr)
        return -1;
    // Drawn at twice the size, the strokes of the letters have more pixels of pure colour to
    // count.
    const auto image = label->createComponentSnapshot(label->getLocalBounds(), true, 2.0f);
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt(x, y);
            // Smoothed edges blend text and background, so only opaque pixels within 2 steps of
            // the colour on each channel count.
            if (p.getAlpha() == 255 && std::abs(p.getRed() - colour.getRed()) <= 2
                && std::abs(p.getGreen() - colour.getGreen()) <= 2 && std::abs(p.getBlue() - colour.getBlue()) <= 2)
                ++count;
        }
    return count;
}

// Derives each expectation from the State alone, not from the processor, so it holds only after
// the same State was applied and the messages were pumped.
void checkState(OpenRack& rack, const State& s)
{
    SCOPED_TRACE(s.name);
    auto& panel = rack.panel();
    const bool master = ! s.bypass;
    // The value -2 equals neither lamp frame, so a missing slot or lamp fails the comparison
    // instead of crashing.
    const auto lampFrame = [&](const char* id) {
        auto* slot = lampSlotOf(panel, id);
        return slot != nullptr && slot->lamp != nullptr ? slot->lamp->frameIndex : -2;
    };

    // Lamps.
    for (const auto* id : sectionSwitches)
        EXPECT_EQ(lampFrame(id), master && s.sections ? 1 : 0) << id;
    // The cabinet's lamps depend on one another: stereo and both phases need the cabinet on, and
    // the second phase needs stereo too. In "cabinet mono" the cab_phase2 parameter is still on,
    // yet its lamp must be dark.
    EXPECT_EQ(lampFrame("cab_on"), master && s.cabOn ? 1 : 0);
    EXPECT_EQ(lampFrame("cab_stereo"), master && s.cabOn && s.cabStereo ? 1 : 0);
    EXPECT_EQ(lampFrame("cab_phase1"), master && s.cabOn && s.phase1 ? 1 : 0);
    EXPECT_EQ(lampFrame("cab_phase2"), master && s.cabOn && s.cabStereo && s.phase2 ? 1 : 0);

    // The amplifier's knobs: dark, lit or red.
    const auto glow = master && s.ampOn ? (s.ampRed ? 2 : 1) : 0;
    EXPECT_EQ(rack->getAmpGlowState(), glow);
    for (const auto* id : ampKnobs)
        EXPECT_EQ(shownImageId(findControl(panel, id, "knob")), glow == 0 ? 5 : glow == 1 ? 4 : 6) << id;
    // 53 and 54 are the ids expected in the full rack; the amplifier view uses 48 and 49, as later
    // tests check. -1 means that no glow photograph is chosen.
    EXPECT_EQ(rack->chooseGlowPhotograph(), glow == 0 ? -1 : glow == 1 ? 53 : 54);

    // Section knobs: lit image while the lamp is lit, 11 otherwise; the make-up knob keeps 7.
    const std::map<juce::String, bool> lit { { "left", master && s.cabOn },
        { "right", master && s.cabOn && s.cabStereo } };
    for (const auto& [section, knobs] : sectionKnobs)
    {
        // "left" and "right" are not parameter ids and have their own conditions in lit. Other
        // keys are switches from sectionSwitches and follow master and sections.
        const auto on = lit.count(section) != 0 ? lit.at(section) : master && s.sections;
        for (const auto& [id, litImage] : knobs)
            EXPECT_EQ(shownImageId(findControl(panel, id, "knob")), on ? litImage : 11) << id;
    }
    EXPECT_EQ(shownImageId(findControl(panel, "cab_makeup", "knob")), 7);

    // The disabler covers the right microphone exactly while stereo is off.
    ASSERT_NE(panel.cabChannelDisabler, nullptr);
    // Only the stereo switch counts here, not bypass or the cabinet switch: in "cabinet off"
    // stereo is still on, so the disabler stays hidden although the right microphone is out of
    // use.
    EXPECT_EQ(panel.cabChannelDisabler->isVisible(), ! s.cabStereo);
    if (! s.cabStereo)
    {
        // JUCE paints the last child on top, so any later index would let a control show through
        // the disabler.
        EXPECT_EQ(panel.getIndexOfChildComponent(panel.cabChannelDisabler), panel.getNumChildComponents() - 1);
    }

    // Microphone choices: enabled and green while their microphone is in use, else grey.
    const juce::Colour green(ObsidianoxEditor::CabMicComboLookAndFeel::activeTextColour);
    const juce::Colour grey(ObsidianoxEditor::CabMicComboLookAndFeel::inactiveTextColour);
    for (const auto& [side, on] : { std::pair { 0, lit.at("left") }, std::pair { 1, lit.at("right") } })
    {
        auto* choice = rack->getMicChoice(side);
        ASSERT_NE(choice, nullptr);
        EXPECT_EQ(choice->isEnabled(), on) << "side " << side;
        // Both colours are counted, so a text drawn partly in the old colour fails as well as one
        // drawn in neither.
        EXPECT_GT(textPixels(*choice, on ? green : grey), 0) << "side " << side;
        EXPECT_EQ(textPixels(*choice, on ? grey : green), 0) << "side " << side;
    }
}

TEST(RackStates, LampsKnobsGlowDisablerAndMicrophoneTextsFollowTheSwitches)
{
    // One editor runs through the states in turn, so each also tests the change from the one
    // before. The last repeats the first to show that everything lights up again.
    const State states[] = {
        { "all on" },
        { "red channel", false, true, true },
        { "amplifier off", false, false, true },
        { "bypassed", true, true, true },
        { "cabinet off", false, true, false, false },
        { "cabinet mono", false, true, false, true, false },
        { "sections off", false, true, false, true, true, false, false, true },
        { "bypassed, mono, sections off", true, false, false, true, false, false, true, false },
        { "all on again" },
    };
    ObsidianoxProcessor processor;
    OpenRack rack(processor, 0);
    for (const auto& s : states)
    {
        apply(processor, s);
        pumpMessages();
        checkState(rack, s);

        // The hall switch lights nothing and switches no knob.
        std::vector<int> before;
        auto& panel = rack.panel();
        // Image id and frame are folded into one number per control, so a change of either alone
        // shows in the comparison.
        for (int i = 0; i < panel.getNumControls(); ++i)
            before.push_back(shownImageId(panel.getControl(i)) * 10 + panel.getControl(i)->frameIndex);
        // The flip is not undone and apply does not write this switch, so the states are checked
        // with alternating hall settings.
        setPlain(processor, "reverb_hall", 1.0f - parameter(processor, "reverb_hall").getValue());
        pumpMessages();
        for (int i = 0; i < panel.getNumControls(); ++i)
            EXPECT_EQ(shownImageId(panel.getControl(i)) * 10 + panel.getControl(i)->frameIndex,
                before[static_cast<size_t>(i)])
                << s.name;
    }
}

TEST(RackStates, AViewStartsWithItsLampsAndKnobsRight)
{
    ObsidianoxProcessor processor;
    State s { "odrv only", false, true, true };
    apply(processor, s);
    // One section off and one on tells a view that reads each switch from one that shows the same
    // picture for all.
    setPlain(processor, "ngate_on", 0.0f);
    setPlain(processor, "odrv_on", 1.0f);
    pumpMessages();
    // The switches are set before the editor opens, so the picture must come from reading them at
    // the start and not from a change message.
    for (const int mode : { 3, 0 })
    {
        OpenRack rack(processor, mode);
        auto& panel = rack.panel();
        EXPECT_EQ(panel.gateLamp.lamp->frameIndex, 0);
        EXPECT_EQ(panel.overdriveLamp.lamp->frameIndex, 1);
        EXPECT_EQ(shownImageId(findControl(panel, "ngate_sens", "knob")), 11);
        EXPECT_EQ(shownImageId(findControl(panel, "odrv_drive", "knob")), 8);
    }
    // The amplifier view has no cabinet or stomp lamps; its knobs start on the red strip.
    setPlain(processor, "amp_red", 1.0f);
    OpenRack amp(processor, 1);
    EXPECT_EQ(amp.panel().gateLamp.lamp, nullptr);
    EXPECT_EQ(amp.panel().cabChannelDisabler, nullptr);
    EXPECT_EQ(shownImageId(findControl(amp.panel(), "amp_gain", "knob")), 6);
    EXPECT_EQ(amp->chooseGlowPhotograph(), 49);
}

TEST(RackStates, ChangesOfOneLoopTurnGiveOneRecomputation)
{
    ObsidianoxProcessor processor;
    OpenRack rack(processor, 0);
    pumpMessages();
    // Pumping first lets updates left over from opening the editor finish, so they are not counted
    // below.
    const auto before = rack->getControlStateUpdates();

    // Automated from another thread while the message thread is busy (here: waiting for it).
    std::thread automation([&] {
        setPlain(processor, "odrv_on", 1.0f);
        setPlain(processor, "chorus_on", 1.0f);
        setPlain(processor, "bypass", 1.0f);
    });
    // The message thread does not handle messages while it waits here, so all three changes are
    // pending when the pumping starts.
    automation.join();
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (rack->getControlStateUpdates() == before && juce::Time::getMillisecondCounter() < deadline)
        pumpMessagesFor(5);
    // The loop above ends at the first update. This extra time lets a second one arrive, which
    // would break the count of exactly one.
    pumpMessagesFor(50);
    EXPECT_EQ(rack->getControlStateUpdates(), before + 1);
    EXPECT_EQ(rack.panel().overdriveLamp.lamp->frameIndex, 0); // bypassed

    // The same three on the message thread within one turn.
    setPlain(processor, "bypass", 0.0f);
    setPlain(processor, "odrv_on", 0.0f);
    setPlain(processor, "chorus_on", 0.0f);
    pumpMessages();
    EXPECT_EQ(rack->getControlStateUpdates(), before + 2);
}

TEST(RackStates, RedChannelFromTheAudioThreadReachesKnobsAndPhotograph)
{
    ObsidianoxProcessor processor;
    setPlain(processor, "amp_on", 1.0f);
    setPlain(processor, "bypass", 0.0f);
    OpenRack rack(processor, 1);
    ASSERT_EQ(shownImageId(findControl(rack.panel(), "amp_gain", "knob")), 4);
    ASSERT_EQ(rack->chooseGlowPhotograph(), 48);

    std::thread audio([&] { setPlain(processor, "amp_red", 1.0f); });
    audio.join();
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    // The change arrives through the message queue at no fixed moment, so the image is polled
    // until it turns red or ten seconds have passed.
    while (shownImageId(findControl(rack.panel(), "amp_gain", "knob")) != 6
           && juce::Time::getMillisecondCounter() < deadline)
        pumpMessagesFor(5);
    for (const auto* id : ampKnobs)
        EXPECT_EQ(shownImageId(findControl(rack.panel(), id, "knob")), 6) << id;
    EXPECT_EQ(rack->chooseGlowPhotograph(), 49);

    // The panel draws the red photograph instead of its own.
    const juce::Rectangle<int> area(0, 0, rack.panel().getWidth(), rack.panel().getHeight());
    juce::Image drawn(juce::Image::RGB, area.getWidth(), area.getHeight(), true);
    {
        juce::Graphics g(drawn);
        EXPECT_TRUE(rack->paintAmpGlow(g, area));
    }
    const auto photo = loadImageResource(49);
    ASSERT_TRUE(photo.isValid());
    // Inside the glow (the valve window), the drawn pixels are the red photograph's.
    const auto expected = resampleImage(photo, area.getWidth(), area.getHeight());
    for (const auto& p : { juce::Point<int>(430, 60), juce::Point<int>(600, 100) })
        EXPECT_EQ(drawn.getPixelAt(p.x, p.y).toString(), expected.getPixelAt(p.x, p.y).toString()) << p.toString();
}

TEST(RackStates, GlowCopyIsResampledOncePerPanelSize)
{
    ObsidianoxProcessor processor;
    setPlain(processor, "amp_on", 1.0f);
    OpenRack rack(processor, 0, 1.0f);
    auto& panel = rack.panel();
    const auto before = rack->getGlowCopiesMade();
    // Three paints at one size may make one copy between them; the later two have to reuse it.
    for (int i = 0; i < 3; ++i)
        panel.createComponentSnapshot(panel.getLocalBounds(), true, 1.0f);
    EXPECT_EQ(rack->getGlowCopiesMade(), before + 1);

    // Enlarged, the full photograph is drawn through the transform: no copy.
    OpenRack large(processor, 0, 1.5f);
    const auto beforeLarge = large->getGlowCopiesMade();
    large.panel().createComponentSnapshot(large.panel().getLocalBounds(), true, 1.0f);
    EXPECT_EQ(large->getGlowCopiesMade(), beforeLarge);
}
} // namespace
