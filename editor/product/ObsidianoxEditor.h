#pragma once

#include "concurrency/FlaggedAsyncUpdater.h"
#include "editor/framework/ParamControls.h"
#include "editor/framework/ParamRotaryKnob.h"
#include "editor/rack/RackEditor.h"
#include "editor/rack/RackPanels.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace cmn
{
class RackProcessor;
}

// The product's editor: the rack's four views filled with the stomp boxes', amplifier's and
// cabinet's knobs, switches, lamps, microphone choices and cabinet view; a lit section's knobs
// on their lit film strips; and the amplifier's glow (a lit photograph of the "Full rack" and
// "Amp" views and matching knobs, red with the red channel) while the amplifier is on and the
// plug-in is not bypassed.
class ObsidianoxEditor
    : public cmn::RackEditor
    , public juce::AudioProcessorParameter::Listener
{
public:
    // The look of the microphone-type combo boxes: the chosen microphone in green while the
    // microphone is in use, grey while not. One per process, shared by all editors.
    class CabMicComboLookAndFeel : public cmn::LookWithCurrentTheme
    {
    public:
        static constexpr juce::uint32 activeTextColour = 0xff4ca323;
        static constexpr juce::uint32 inactiveTextColour = 0xff555555;

        // Any thread; made on first demand, gone with its last holder.
        static std::shared_ptr<CabMicComboLookAndFeel> getSharedInstance();
        // How many were made in this process so far.
        static int getInstancesMade();

        void drawLabel(juce::Graphics& g, juce::Label& label) override;

    private:
        CabMicComboLookAndFeel() = default;
    };

    // Knobs a lamp or the glow switches, by section.
    enum class KnobGroup
    {
        amp,
        leftMic,
        rightMic,
        gate,
        overdrive,
        booster,
        chorus,
        reverb
    };
    static constexpr int numKnobGroups = 8;
    static constexpr int maxKnobsPerGroup = 7;

    // Photographs of the lit amplifier, in the order they are kept.
    static constexpr std::array<int, 4> glowPhotographIds { 54, 49, 53, 48 };
    // The value bubble's accent on the rack.
    static constexpr juce::uint32 knobPopupAccent = 0xffd5ad68;

    explicit ObsidianoxEditor(cmn::RackProcessor& processor);
    ~ObsidianoxEditor() override;

    // Builds the current view with its film strips decoded up front, side by side, and those the
    // previous view shares with it kept rather than decoded again.
    void initialiseView() override;
    // A new control panel: the references of the one it replaces are let go first.
    std::unique_ptr<cmn::PluginControlPanel> createControlPanel() override;
    // The film strips a view's controls draw from.
    static std::vector<int> imagesOfView(int mode);

    void buildFullRackPanel(RackCtrlPanel& panel) override;
    void buildAmpPanel(RackCtrlPanel& panel) override;
    void buildCabPanel(RackCtrlPanel& panel) override;
    void buildStompsPanel(RackCtrlPanel& panel) override;
    void updateSectionLamp(RackCtrlPanel& panel, bool masterOn, juce::AudioProcessorParameter* parameter,
        cmn::ParamControlBase* lamp, std::vector<juce::AudioProcessorParameter*> requiredOn) override;
    void sectionLampChanged(RackCtrlPanel& panel, cmn::ParamControlBase* lamp, bool on) override;

    // Any thread: the glow is recomputed on the message thread.
    void parameterValueChanged(int parameterIndex, float newValue) override;
    void parameterGestureChanged(int, bool) override {}

    // 0 amplifier off or plug-in bypassed, 1 on, 2 on with the red channel.
    int getAmpGlowState() const;
    void updateAmpGlow();
    // The control panel's paint hook: true when it drew a glow photograph.
    bool paintAmpGlow(juce::Graphics& g, const juce::Rectangle<int>& area);
    bool drawGlowPhoto(
        juce::Graphics& g, const juce::Rectangle<int>& area, const juce::Image& photo, juce::Image& scaledCopy);
    // The glow photograph the current state shows (an entry of glowPhotographIds), or -1.
    int chooseGlowPhotograph() const;

    cmn::ParamRotaryKnob* getKnob(KnobGroup group, int index) const;
    cmn::ParamChoice* getMicChoice(int side) const;
    const std::shared_ptr<CabMicComboLookAndFeel>& getMicComboLook() const { return micComboLook; }
    // Resamplings of glow photographs so far (a copy is kept while the panel size stays).
    int getGlowCopiesMade() const { return glowCopiesMade; }
    // Calls that reached the editor from the parameters it listens to.
    int getGlowNotices() const { return glowNotices.load(); }

    enum class ControlKind
    {
        knob,
        toggle,
        lamp,
        display,
        disabler,
        choice
    };

    // One control of a view: where it sits in the single view and in the "Full rack" view, its
    // pictures (image ids in image-index order) and where the editor keeps it.
    struct ControlRow
    {
        const char* parameterId;
        ControlKind kind;
        std::vector<int> images;
        int frameWidth;
        int frameHeight;
        juce::Rectangle<double> view;
        juce::Rectangle<double> fullRack;
        const char* tooltip;
        RackCtrlPanel::SectionLamp RackCtrlPanel::*lampSlot = nullptr;
        KnobGroup group = KnobGroup::amp;
        int index = -1; // knob index in its group, or microphone side of a choice
    };
    static const std::vector<ControlRow>& ampRows();
    static const std::vector<ControlRow>& cabRows();
    static const std::vector<ControlRow>& stompRows();

private:
    class GlowUpdate;

    // Creates the controls of the table's rows for the processor's parameters, in parameter
    // order; after each control, extra(row, parameter, control) when given.
    template <typename Extra>
    void buildRows(RackCtrlPanel& panel, const std::vector<ControlRow>& rows, Extra&& extra);
    cmn::ParamControlBase* createControl(
        RackCtrlPanel& panel, const ControlRow& row, juce::RangedAudioParameter& parameter);
    // Registers the editor with a parameter in place of the one held in slot.
    void listenTo(juce::AudioProcessorParameter*& slot, juce::AudioProcessorParameter* parameter);
    void clearControlReferences();
    const juce::Image* glowPhotoFor(int id, juce::Image** scaledCopy);

    juce::AudioProcessorParameter* bypassParameter = nullptr;
    juce::AudioProcessorParameter* ampOnParameter = nullptr;
    juce::AudioProcessorParameter* ampRedParameter = nullptr;

    struct GlowPhoto
    {
        juce::Image photo;
        juce::Image scaledCopy;
    };
    std::array<GlowPhoto, 4> glowPhotos;

    std::array<std::array<cmn::ParamRotaryKnob*, maxKnobsPerGroup>, numKnobGroups> knobs {};
    std::array<juce::Component::SafePointer<cmn::ParamChoice>, 2> micChoices;

    std::shared_ptr<CabMicComboLookAndFeel> micComboLook;
    std::unique_ptr<GlowUpdate> glowUpdate;
    std::atomic<int> glowNotices { 0 };
    int glowCopiesMade = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ObsidianoxEditor)
};
