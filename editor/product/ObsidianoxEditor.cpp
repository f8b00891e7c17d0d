/*
 * Keeps the editor's pictures in step with the parameters. Parameter calls arrive on any thread
 * and just mark a GlowUpdate; its handler then sets the amplifier knobs' images and repaints, and
 * the paint hook picks and draws the photograph for the current values. Section lamps take another
 * path: a lamp change is looked up in a table that names the knobs and microphone choice to
 * switch. Knob pointers are raw and belong to the current panel, so they are cleared before a new
 * panel is built and again on destruction.
 */
#include "editor/product/ObsidianoxEditor.h"

#include "processor/RackProcessor.h"
#include "state/BinResManager.h"
#include "state/ImageResampler.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace
{
// The exists flag tells a missing parameter from one whose value is 0, since both return 0.
float rawValueOr(cmn::PluginProcessor& processor, const char* parameterId, bool& exists)
{
    if (auto* value = processor.getParameterTree().getRawParameterValue(parameterId))
    {
        exists = true;
        return value->load();
    }
    exists = false;
    return 0.0f;
}

// What a lamp switches beside its own picture: a section's knobs, and for the cabinet's two
// microphones their type choice.
struct LampEffect
{
    // A pointer to member, so that one constant table serves whichever panel is passed in.
    cmn::RackEditor::RackCtrlPanel::SectionLamp cmn::RackEditor::RackCtrlPanel::*slot;
    ObsidianoxEditor::KnobGroup group;
    int micChoice; // -1: none
};

using Panel = cmn::RackEditor::RackCtrlPanel;
using Group = ObsidianoxEditor::KnobGroup;
constexpr LampEffect lampEffects[] = {
    { &Panel::cabLamp, Group::leftMic, 0 },
    { &Panel::cabStereoLamp, Group::rightMic, 1 },
    { &Panel::gateLamp, Group::gate, -1 },
    { &Panel::overdriveLamp, Group::overdrive, -1 },
    { &Panel::boosterLamp, Group::booster, -1 },
    { &Panel::chorusLamp, Group::chorus, -1 },
    { &Panel::reverbLamp, Group::reverb, -1 },
};
}

// Marks the glow for the message thread: the parameters' listener calls come on any thread.
class ObsidianoxEditor::GlowUpdate final : public FlaggedAsyncUpdater
{
public:
    explicit GlowUpdate(ObsidianoxEditor& editorToUpdate)
        : FlaggedAsyncUpdater(editorToUpdate.getPluginProcessor().getMailbox()), editor(editorToUpdate)
    {}

    // A queued update would otherwise run on a destroyed object and reach the editor through it.
    ~GlowUpdate() override { cancelPendingUpdate(); }

    void mark() noexcept
    {
        // Set before the request, so that the handler finds the mark however soon it runs.
        pending.store(true);
        requestAsyncUpdate();
    }

    void handleAsyncUpdate() override
    {
        // The mark is cleared before the parameters are read, so a change that arrives during the
        // update marks again instead of being lost. Several marks before one run lead to a single
        // repaint.
        if (! pending.exchange(false))
            return;
        editor.updateAmpGlow();
        editor.repaint();
    }

private:
    ObsidianoxEditor& editor;
    std::atomic<bool> pending { false };
};

ObsidianoxEditor::ObsidianoxEditor(cmn::RackProcessor& processor) : cmn::RackEditor(processor)
{
    micComboLook = CabMicComboLookAndFeel::getSharedInstance();

    // Decoded side by side: together they would take as long as the rest of the opening.
    std::vector<std::thread> decoders;
    // Each thread writes to its own element of a fixed array, so no lock is needed; element 0 is
    // left for the constructing thread to decode itself.
    for (size_t i = 1; i < glowPhotographIds.size(); ++i)
        decoders.emplace_back(
            [&glow = glowPhotos[i], id = glowPhotographIds[i]] { glow.photo = loadImageResource(id); });
    glowPhotos[0].photo = loadImageResource(glowPhotographIds[0]);
    // Joining here makes the photographs complete before anything can paint them, and a
    // std::thread destroyed while still joinable would end the process.
    for (auto& decoder : decoders)
        decoder.join();

    glowUpdate = std::make_unique<GlowUpdate>(*this);
    onPaintControlPanel = [this](juce::Graphics& g, const juce::Rectangle<int>& area) { return paintAmpGlow(g, area); };
}

ObsidianoxEditor::~ObsidianoxEditor()
{
    // The listeners are removed before the GlowUpdate goes, because parameterValueChanged uses it
    // from other threads.
    for (auto* parameter : { bypassParameter, ampOnParameter, ampRedParameter })
        if (parameter != nullptr)
            parameter->removeListener(this);
    bypassParameter = ampOnParameter = ampRedParameter = nullptr;
    // Nothing queued may reach the editor from here on.
    glowUpdate.reset();
    // The hook captures this editor but is held by the base class, which outlives the members the
    // hook draws from.
    onPaintControlPanel = nullptr;

    // No combo box may still draw with the shared look when it goes.
    for (auto& choice : micChoices)
        if (auto* c = choice.getComponent())
            c->getComboBox().setLookAndFeel(nullptr);
    micComboLook.reset();
    for (auto& choice : micChoices)
        choice = nullptr;
    for (auto& glow : glowPhotos)
        glow = {};
    clearControlReferences();
}

std::vector<int> ObsidianoxEditor::imagesOfView(int mode)
{
    // Modes 1, 2 and 3 select the amplifier, cabinet and stomp rows; any other value, such as 0,
    // collects all three. Mode 2, for example, fails the first and third tests and passes the
    // second. An id shared by several rows is listed once, at its first place.
    std::vector<int> ids;
    const auto add = [&ids](const std::vector<ControlRow>& rows) {
        for (const auto& row : rows)
            for (const auto id : row.images)
                if (std::find(ids.begin(), ids.end(), id) == ids.end())
                    ids.push_back(id);
    };
    if (mode != 2 && mode != 3)
        add(ampRows());
    if (mode != 1 && mode != 3)
        add(cabRows());
    if (mode != 1 && mode != 2)
        add(stompRows());
    return ids;
}

void ObsidianoxEditor::initialiseView()
{
    auto* rack = getRackProcessor();
    // These references are taken before the old view is replaced and given up after the new one is
    // built, so a strip used by both keeps a holder throughout. Without a rack the mode counts as
    // 0, which takes in the strips of all three tables.
    auto held = cmn::BinResManager::acquire(imagesOfView(rack != nullptr ? rack->showMode.load() : 0));
    cmn::RackEditor::initialiseView();
    for (auto& image : held)
        image.dispose();
}

std::unique_ptr<cmn::PluginControlPanel> ObsidianoxEditor::createControlPanel()
{
    // The previous panel and every control it holds go as soon as the new one takes its place.
    clearControlReferences();
    return cmn::RackEditor::createControlPanel();
}

// Just the knobs need clearing: they are raw pointers, whereas the microphone choices are
// SafePointers that become null when their component is deleted.
void ObsidianoxEditor::clearControlReferences()
{
    for (auto& group : knobs)
        group.fill(nullptr);
}

// Null can mean an index outside 0 to 6 or a place that the current view has not filled.
cmn::ParamRotaryKnob* ObsidianoxEditor::getKnob(KnobGroup group, int index) const
{
    if (! juce::isPositiveAndBelow(index, maxKnobsPerGroup))
        return nullptr;
    return knobs[static_cast<size_t>(group)][static_cast<size_t>(index)];
}

cmn::ParamChoice* ObsidianoxEditor::getMicChoice(int side) const
{
    return juce::isPositiveAndBelow(side, 2) ? micChoices[static_cast<size_t>(side)].getComponent() : nullptr;
}

void ObsidianoxEditor::listenTo(juce::AudioProcessorParameter*& slot, juce::AudioProcessorParameter* parameter)
{
    // Leaving the old parameter first prevents a double registration when the same one is passed
    // again. A null parameter simply ends the listening.
    if (slot != nullptr)
        slot->removeListener(this);
    slot = parameter;
    if (slot != nullptr)
        slot->addListener(this);
}

void ObsidianoxEditor::parameterValueChanged(int, float)
{
    glowNotices.fetch_add(1);
    if (glowUpdate != nullptr)
        glowUpdate->mark();
}

//==============================================================================
int ObsidianoxEditor::getAmpGlowState() const
{
    if (getRackProcessor() == nullptr)
        return 0;
    auto& processor = getPluginProcessor();
    bool hasBypass = false, hasOn = false, hasRed = false;
    const auto bypass = rawValueOr(processor, "bypass", hasBypass);
    const auto on = rawValueOr(processor, "amp_on", hasOn);
    const auto red = rawValueOr(processor, "amp_red", hasRed);
    // A missing "bypass" or "amp_on" counts as off, while a missing "amp_red" counts as the plain
    // channel. With bypass 0, amp_on 1 and amp_red 1 the result is 2.
    if (! (hasBypass && bypass == 0.0f && hasOn && on > 0.0f))
        return 0;
    return hasRed && red > 0.0f ? 2 : 1;
}

void ObsidianoxEditor::updateAmpGlow()
{
    // The state serves directly as the image index, so the order of the amplifier knobs' pictures
    // must be off, on, red.
    const auto state = getAmpGlowState();
    for (auto* knob : knobs[static_cast<size_t>(KnobGroup::amp)])
        setControlImageIndex(knob, state);
}

int ObsidianoxEditor::chooseGlowPhotograph() const
{
    auto* rack = getRackProcessor();
    if (rack == nullptr)
        return -1;
    auto& processor = getPluginProcessor();
    bool hasBypass = false, hasOn = false, hasRed = false;
    const auto bypass = rawValueOr(processor, "bypass", hasBypass);
    const auto on = rawValueOr(processor, "amp_on", hasOn);
    const auto red = rawValueOr(processor, "amp_red", hasRed);
    if (! hasBypass || bypass != 0.0f || ! hasOn || ! (on > 0.0f))
        return -1;
    // Only the "Full rack" and "Amp" views show the amplifier's valves.
    const auto mode = rack->showMode.load();
    if (mode != 0 && mode != 1)
        return -1;
    // Stricter than getAmpGlowState, which still reports 1 when "amp_red" is missing.
    if (! hasRed)
        return -1;
    if (red > 0.0f)
        return mode == 0 ? 54 : 49;
    // In mode 1, for example, a red value of 0 gives 48 and a value of 1 gives 49.
    return mode == 0 ? 53 : 48;
}

bool ObsidianoxEditor::paintAmpGlow(juce::Graphics& g, const juce::Rectangle<int>& area)
{
    const auto id = chooseGlowPhotograph();
    // An id of -1 matches no entry, so the loop falls through and reports that nothing was drawn.
    for (size_t i = 0; i < glowPhotographIds.size(); ++i)
        if (glowPhotographIds[i] == id)
            return drawGlowPhoto(g, area, glowPhotos[i].photo, glowPhotos[i].scaledCopy);
    return false;
}

bool ObsidianoxEditor::drawGlowPhoto(
    juce::Graphics& g, const juce::Rectangle<int>& area, const juce::Image& photo, juce::Image& scaledCopy)
{
    if (! photo.isValid())
        return false;

    float scale = 1.0f;
    if (auto* panel = getControlPanel())
    {
        const auto& t = panel->getTransform();
        // The square root of the determinant's size is the mean scale of both axes, unaffected by
        // rotation: 1.5 on each axis gives 2.25 and then 1.5. Without a panel the scale stays 1.
        scale = std::sqrt(std::abs(t.mat00 * t.mat11 - t.mat01 * t.mat10));
    }

    if (scale > 1.0f)
    {
        // Enlarged: the transform draws from full resolution.
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        g.drawImage(photo, area.toFloat(), juce::RectanglePlacement::stretchToFit);
        return true;
    }

    // The copy is compared with the area's size, not with the scale, so a transform that changes
    // but stays at or below 1 causes no new resampling.
    if (! scaledCopy.isValid() || scaledCopy.getWidth() != area.getWidth()
        || scaledCopy.getHeight() != area.getHeight())
    {
        scaledCopy = resampleImage(photo, area.getWidth(), area.getHeight());
        ++glowCopiesMade;
    }
    if (! scaledCopy.isValid())
        return false;
    g.drawImage(scaledCopy, area.toFloat(), juce::RectanglePlacement::stretchToFit);
    return true;
}

//==============================================================================
void ObsidianoxEditor::updateSectionLamp(RackCtrlPanel& panel, bool masterOn, juce::AudioProcessorParameter* parameter,
    cmn::ParamControlBase* lamp, std::vector<juce::AudioProcessorParameter*> requiredOn)
{
    // The amplifier has no lamp: its slot makes the photograph follow "amp_on" and "bypass". Views
    // without the amplifier leave the slot empty, like every other slot they do not show.
    if (parameter != nullptr && parameter == panel.ampLamp.parameter && lamp == panel.ampLamp.lamp)
    {
        // The repaint runs the paint hook again, which chooses the photograph from the current
        // values. The null test above keeps an empty slot from matching a call without a
        // parameter.
        panel.repaint();
        return;
    }
    cmn::RackEditor::updateSectionLamp(panel, masterOn, parameter, lamp, std::move(requiredOn));
}

void ObsidianoxEditor::sectionLampChanged(RackCtrlPanel& panel, cmn::ParamControlBase* lamp, bool on)
{
    // A null lamp would match the first section whose slot is empty in this view and switch the
    // wrong controls.
    if (lamp == nullptr)
        return;
    for (const auto& effect : lampEffects)
    {
        if ((panel.*effect.slot).lamp != lamp)
            continue;
        for (auto* knob : knobs[static_cast<size_t>(effect.group)])
            setControlImageIndex(knob, on ? 1 : 0);
        // The enabled state also sets the text colour, since drawLabel chooses green or grey by
        // it.
        if (effect.micChoice >= 0)
            if (auto* choice = micChoices[static_cast<size_t>(effect.micChoice)].getComponent())
                choice->setEnabled(on);
        // The first matching section ends the search, so a lamp must not stand in two slots of the
        // table.
        return;
    }
}
