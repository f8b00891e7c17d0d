/*
 * Describes the controls of the amplifier, cabinet and stomp sections as table rows and turns
 * those rows into live controls on a rack panel. The build functions pass a table to buildRows,
 * which walks the processor's parameters, has createControl make a control for each matching row
 * and then calls the section's own hook. createControl also leaves pointers to what it made: knobs
 * and microphone choices in the editor's arrays, lamps, cabinet display and cover in the panel.
 * updateControlStates later works from the panel's pointers, so a row's lamp slot, group and index
 * matter as much as its rectangle.
 */
#include "editor/product/ObsidianoxEditor.h"

#include "editor/framework/ThemeColour.h"
#include "editor/rack/RackCabControls.h"
#include "processor/RackProcessor.h"

// The controls of the three sections, where they sit on the single view's photograph (1920 x
// 624) and on the "Full rack" photograph (1920 x 1862), as fractions of the panel.
namespace
{
using Kind = ObsidianoxEditor::ControlKind;
using Group = ObsidianoxEditor::KnobGroup;
using Panel = cmn::RackEditor::RackCtrlPanel;
using R = juce::Rectangle<double>;

// Film strips: amplifier knobs off, on and red; make-up knob; lit section, pan/level and high-cut
// knobs; dark section knob; lamps; the placeholder of the non-strip controls; the switch.
const std::vector<int> ampKnob { 5, 4, 6 };
// Image 11 opens this list and the next two, so index 0 gives the same dark knob for all of them
// and index 1 the lit picture that belongs to the row.
const std::vector<int> knobLit { 11, 8 };
const std::vector<int> knobLevel { 11, 9 };
const std::vector<int> knobHighCut { 11, 10 };
// A list with one image has only index 0; setControlImageIndex limits a higher index to it, so
// such a control keeps its picture when its neighbours change theirs.
const std::vector<int> makeupKnob { 7 };
const std::vector<int> lamp { 12 };
const std::vector<int> cabLampImage { 17 };
// Display, disabler and choice rows need a strip although they show no frames of it, because
// createControl passes the row's rectangle to the strip and not to the control.
const std::vector<int> placeholder { 45 };
const std::vector<int> toggle { 46 };
}

// A row holds the parameter ID, kind, images, frame width and height, place on the single view,
// place on the full rack, tooltip, lamp slot, group and index. For ngate_sens the single view
// gives x = 0.046875 * 1920 = 90, y = 0.336538 * 624 = 210 and a square of 148 pixels; the full
// rack gives x = 182, y = 0.774436 * 1862 = 1442 and a square of 136. Both rectangles must be
// changed when a control moves on both photographs.
const std::vector<ObsidianoxEditor::ControlRow>& ObsidianoxEditor::stompRows()
{
    // The effects' on parameters have two rows each, a lamp and a toggle, and both controls are
    // built from the one parameter. The toggle changes the value and the lamp only shows it. Knob
    // indices start again at 0 in each group and must not repeat there, since a second knob with
    // the same pair would overwrite the first one's entry; reverb, for example, uses 0 to 4.
    static const std::vector<ControlRow> rows {
        { "ngate_on", Kind::lamp, lamp, 40, 41, R(0.0697917, 0.198718, 0.03125, 0.099359),
            R(0.116667, 0.735768, 0.0270833, 0.027927), nullptr, &Panel::gateLamp },
        { "ngate_on", Kind::toggle, toggle, 99, 140, R(0.021875, 0.586538, 0.0270833, 0.128205),
            R(0.0739583, 0.849624, 0.025, 0.0386681), nullptr },
        { "ngate_sens", Kind::knob, knobLit, 138, 138, R(0.046875, 0.336538, 0.0770833, 0.237179),
            R(0.0947917, 0.774436, 0.0708333, 0.0730397), "NoiseGate Sensitivity", nullptr, Group::gate, 0 },
        { "odrv_on", Kind::lamp, lamp, 40, 41, R(0.238542, 0.198718, 0.03125, 0.099359),
            R(0.266667, 0.735768, 0.028125, 0.0290011), nullptr, &Panel::overdriveLamp },
        { "odrv_on", Kind::toggle, toggle, 99, 140, R(0.190625, 0.522436, 0.0270833, 0.128205),
            R(0.222917, 0.83029, 0.025, 0.0386681), nullptr },
        { "odrv_drive", Kind::knob, knobLit, 138, 138, R(0.185417, 0.272436, 0.0625, 0.192308),
            R(0.219792, 0.75725, 0.05625, 0.0580021), "Overdrive Drive", nullptr, Group::overdrive, 0 },
        { "odrv_tone", Kind::knob, knobLit, 138, 138, R(0.259375, 0.272436, 0.0625, 0.192308),
            R(0.285417, 0.75725, 0.05625, 0.0580021), "Overdrive Tone", nullptr, Group::overdrive, 1 },
        { "odrv_level", Kind::knob, knobLit, 138, 138, R(0.222917, 0.480769, 0.0625, 0.192308),
            R(0.253125, 0.818475, 0.05625, 0.0580021), "Overdrive Level", nullptr, Group::overdrive, 2 },
        { "boost_on", Kind::lamp, lamp, 40, 41, R(0.407292, 0.201923, 0.03125, 0.099359),
            R(0.41875, 0.736842, 0.0270833, 0.027927), nullptr, &Panel::boosterLamp },
        { "boost_on", Kind::toggle, toggle, 99, 140, R(0.464583, 0.464744, 0.0270833, 0.128205),
            R(0.467708, 0.813104, 0.025, 0.0386681), nullptr },
        { "boost_level", Kind::knob, knobLit, 138, 138, R(0.384375, 0.339744, 0.0770833, 0.237179),
            R(0.396875, 0.77551, 0.06875, 0.0708915), "Booster Level", nullptr, Group::booster, 0 },
        { "chorus_on", Kind::lamp, lamp, 40, 41, R(0.632292, 0.224359, 0.03125, 0.099359),
            R(0.61875, 0.743287, 0.0270833, 0.027927), nullptr, &Panel::chorusLamp },
        { "chorus_on", Kind::toggle, toggle, 99, 140, R(0.570833, 0.211538, 0.0270833, 0.128205),
            R(0.5625, 0.737916, 0.025, 0.0386681), nullptr },
        { "chorus_speed", Kind::knob, knobLit, 138, 138, R(0.552083, 0.375, 0.0625, 0.192308),
            R(0.546875, 0.787325, 0.05625, 0.0580021), "Chorus Speed", nullptr, Group::chorus, 0 },
        { "chorus_depth", Kind::knob, knobLit, 138, 138, R(0.61875, 0.375, 0.0625, 0.192308),
            R(0.605208, 0.787325, 0.05625, 0.0580021), "Chorus Depth", nullptr, Group::chorus, 1 },
        { "chorus_center", Kind::knob, knobLit, 138, 138, R(0.682292, 0.375, 0.0625, 0.192308),
            R(0.6625, 0.787325, 0.05625, 0.0580021), "Chorus Center", nullptr, Group::chorus, 2 },
        { "chorus_drywet", Kind::knob, knobLit, 138, 138, R(0.616667, 0.573718, 0.0625, 0.192308),
            R(0.604167, 0.846402, 0.05625, 0.0580021), "Chorus Dry/Wet", nullptr, Group::chorus, 3 },
        { "reverb_on", Kind::lamp, lamp, 40, 41, R(0.864583, 0.221154, 0.0354167, 0.102564),
            R(0.826042, 0.742213, 0.028125, 0.0290011), nullptr, &Panel::reverbLamp },
        { "reverb_on", Kind::toggle, toggle, 99, 140, R(0.805208, 0.211538, 0.0270833, 0.128205),
            R(0.770833, 0.737916, 0.025, 0.0386681), nullptr },
        { "reverb_hall", Kind::toggle, toggle, 99, 140, R(0.934375, 0.214744, 0.0270833, 0.121795),
            R(0.886458, 0.737916, 0.025, 0.0386681), nullptr },
        { "reverb_time", Kind::knob, knobLit, 138, 138, R(0.786458, 0.375, 0.0625, 0.192308),
            R(0.755208, 0.787325, 0.05625, 0.0580021), "Reverb Time", nullptr, Group::reverb, 0 },
        { "reverb_pre_delay", Kind::knob, knobLit, 138, 138, R(0.851042, 0.375, 0.0625, 0.192308),
            R(0.8125, 0.787325, 0.05625, 0.0580021), "Reverb PreDelay", nullptr, Group::reverb, 1 },
        { "reverb_drywet", Kind::knob, knobLit, 138, 138, R(0.915625, 0.375, 0.0625, 0.192308),
            R(0.870833, 0.787325, 0.05625, 0.0580021), "Reverb DryWet", nullptr, Group::reverb, 2 },
        { "reverb_hi_damp", Kind::knob, knobLit, 138, 138, R(0.815625, 0.576923, 0.0625, 0.192308),
            R(0.78125, 0.846402, 0.05625, 0.0580021), "Reverb High Damping", nullptr, Group::reverb, 3 },
        { "reverb_low_damp", Kind::knob, knobLit, 138, 138, R(0.886458, 0.576923, 0.0625, 0.192308),
            R(0.844792, 0.846402, 0.05625, 0.0580021), "Reverb Low Damping", nullptr, Group::reverb, 4 },
    };
    return rows;
}

// There are no lamp rows here: amp_on and amp_red are toggles only, and buildAmpPanel registers
// both so that their state can show in other ways.
const std::vector<ObsidianoxEditor::ControlRow>& ObsidianoxEditor::ampRows()
{
    // The knobs take indices 0 to 6 in the amp group, so they need seven entries. A knob whose
    // index reaches maxKnobsPerGroup is still built and works, but the knobs array does not record
    // it.
    static const std::vector<ControlRow> rows {
        { "amp_on", Kind::toggle, toggle, 99, 140, R(0.140625, 0.615385, 0.0354167, 0.166667),
            R(0.176042, 0.256713, 0.03125, 0.0515575), nullptr },
        { "amp_red", Kind::toggle, toggle, 99, 140, R(0.203125, 0.615385, 0.0354167, 0.166667),
            R(0.233333, 0.256713, 0.03125, 0.0515575), nullptr },
        { "amp_gain", Kind::knob, ampKnob, 138, 138, R(0.302083, 0.596154, 0.0708333, 0.217949),
            R(0.320833, 0.251343, 0.0645833, 0.0665951), "Amp Gain", nullptr, Group::amp, 0 },
        { "amp_bass", Kind::knob, ampKnob, 138, 138, R(0.379167, 0.596154, 0.0708333, 0.217949),
            R(0.390625, 0.251343, 0.0645833, 0.0665951), "Amp Bass", nullptr, Group::amp, 1 },
        { "amp_middle", Kind::knob, ampKnob, 138, 138, R(0.45625, 0.596154, 0.0708333, 0.217949),
            R(0.460417, 0.251343, 0.0645833, 0.0665951), "Amp Middle", nullptr, Group::amp, 2 },
        { "amp_treble", Kind::knob, ampKnob, 138, 138, R(0.532292, 0.596154, 0.0708333, 0.217949),
            R(0.529167, 0.251343, 0.0645833, 0.0665951), "Amp Treble", nullptr, Group::amp, 3 },
        { "amp_presence", Kind::knob, ampKnob, 138, 138, R(0.609375, 0.596154, 0.0708333, 0.217949),
            R(0.598958, 0.251343, 0.0645833, 0.0665951), "Amp Presence", nullptr, Group::amp, 4 },
        { "amp_master", Kind::knob, ampKnob, 138, 138, R(0.686458, 0.596154, 0.0708333, 0.217949),
            R(0.667708, 0.251343, 0.0645833, 0.0665951), "Power amp gain", nullptr, Group::amp, 5 },
        { "amp_level", Kind::knob, ampKnob, 138, 138, R(0.763542, 0.596154, 0.0708333, 0.217949),
            R(0.7375, 0.251343, 0.0645833, 0.0665951), "Amp Level (dB)", nullptr, Group::amp, 6 },
    };
    return rows;
}

// Four controls hang on cab_on: lamp, toggle, cabinet display and the cover for the right
// microphone. The display and the cover use the ID only to get built; neither is given the
// parameter, and the cover is shown or hidden by cab_stereo in updateControlStates.
const std::vector<ObsidianoxEditor::ControlRow>& ObsidianoxEditor::cabRows()
{
    // The left and right groups mirror each other by index, so position is 0, distance 1 and pan 2
    // on both sides. The IDs do not mirror: the distances are cab_mic1_distance and cab_distance2,
    // and they must stay as the processor spells them. A choice row's index counts microphones,
    // not knobs, which is why cab_mic1 and cab_position1 can both be leftMic 0, and why cab_mic2
    // has 1.
    static const std::vector<ControlRow> rows {
        { "cab_on", Kind::lamp, cabLampImage, 54, 54, R(0.51875, 0.169872, 0.025, 0.0769231),
            R(0.517708, 0.427497, 0.0208333, 0.0214823), nullptr, &Panel::cabLamp },
        { "cab_on", Kind::toggle, toggle, 99, 140, R(0.489583, 0.176282, 0.0291667, 0.134615),
            R(0.488542, 0.428571, 0.0291667, 0.0408163), nullptr },
        { "cab_on", Kind::display, placeholder, 24, 24, R(0.302083, 0.455128, 0.396875, 0.522436),
            R(0.320833, 0.508602, 0.357292, 0.153763), nullptr },
        { "cab_on", Kind::disabler, placeholder, 24, 24, R(0.507292, 0.391026, 0.482292, 0.503205),
            R(0.50625, 0.494092, 0.435417, 0.150376), nullptr },
        { "cab_stereo", Kind::lamp, lamp, 40, 41, R(0.661458, 0.208333, 0.0208333, 0.0641026),
            R(0.645833, 0.438238, 0.01875, 0.019334), nullptr, &Panel::cabStereoLamp },
        { "cab_stereo", Kind::toggle, toggle, 99, 140, R(0.633333, 0.176282, 0.0291667, 0.134615),
            R(0.61875, 0.428571, 0.0291667, 0.0408163), nullptr },
        { "cab_mic1", Kind::choice, placeholder, 24, 24, R(0.333333, 0.397436, 0.129167, 0.0480769),
            R(0.35, 0.495166, 0.116667, 0.0150376), "Left Mic Type", nullptr, Group::leftMic, 0 },
        { "cab_position1", Kind::knob, knobLit, 138, 138, R(0.0177083, 0.439103, 0.06875, 0.211538),
            R(0.0645833, 0.506982, 0.0625, 0.0665951), "Position Left", nullptr, Group::leftMic, 0 },
        { "cab_mic1_distance", Kind::knob, knobLit, 138, 138, R(0.08125, 0.439103, 0.06875, 0.211538),
            R(0.122917, 0.506982, 0.0625, 0.0665951), "Distance Left", nullptr, Group::leftMic, 1 },
        { "cab_pan1", Kind::knob, knobLevel, 138, 138, R(0.145833, 0.439103, 0.06875, 0.211538),
            R(0.18125, 0.506982, 0.0625, 0.0665951), "Pan Left", nullptr, Group::leftMic, 2 },
        { "cab_level1", Kind::knob, knobLevel, 138, 138, R(0.209375, 0.439103, 0.06875, 0.211538),
            R(0.239583, 0.506982, 0.0625, 0.0665951), "Level Left", nullptr, Group::leftMic, 3 },
        { "cab_lowcut1", Kind::knob, knobLit, 138, 138, R(0.145833, 0.692308, 0.06875, 0.211538),
            R(0.180208, 0.583244, 0.0625, 0.0644468), "LowCut Left", nullptr, Group::leftMic, 4 },
        { "cab_hicut1", Kind::knob, knobHighCut, 138, 138, R(0.210417, 0.692308, 0.06875, 0.211538),
            R(0.238542, 0.583244, 0.0625, 0.0644468), "HiCut Left", nullptr, Group::leftMic, 5 },
        { "cab_delay1", Kind::knob, knobLit, 138, 138, R(0.0177083, 0.692308, 0.06875, 0.211538),
            R(0.0645833, 0.583244, 0.0625, 0.0644468), "Delay Left", nullptr, Group::leftMic, 6 },
        { "cab_phase1", Kind::lamp, lamp, 40, 41, R(0.127083, 0.705128, 0.0208333, 0.0641026),
            R(0.164583, 0.588614, 0.01875, 0.019334), nullptr, &Panel::cabPhase1Lamp },
        { "cab_phase1", Kind::toggle, toggle, 99, 140, R(0.101042, 0.724359, 0.0291667, 0.134615),
            R(0.14166, 0.593985, 0.0260417, 0.0397422), nullptr },
        { "cab_mic2", Kind::choice, placeholder, 24, 24, R(0.5375, 0.397436, 0.129167, 0.0480769),
            R(0.534375, 0.495166, 0.116667, 0.0150376), "Right Mic Type", nullptr, Group::rightMic, 1 },
        { "cab_position2", Kind::knob, knobLit, 138, 138, R(0.722917, 0.439103, 0.06875, 0.211538),
            R(0.7, 0.508056, 0.0625, 0.0644468), "Position Right", nullptr, Group::rightMic, 0 },
        { "cab_distance2", Kind::knob, knobLit, 138, 138, R(0.786458, 0.439103, 0.06875, 0.211538),
            R(0.757292, 0.508056, 0.0625, 0.0644468), "Distance Right", nullptr, Group::rightMic, 1 },
        { "cab_pan2", Kind::knob, knobLevel, 138, 138, R(0.851042, 0.439103, 0.06875, 0.211538),
            R(0.815625, 0.508056, 0.0625, 0.0644468), "Pan Right", nullptr, Group::rightMic, 2 },
        { "cab_level2", Kind::knob, knobLevel, 138, 138, R(0.915625, 0.439103, 0.06875, 0.211538),
            R(0.873958, 0.508056, 0.0625, 0.0644468), "Level Right", nullptr, Group::rightMic, 3 },
        { "cab_lowcut2", Kind::knob, knobLit, 138, 138, R(0.851042, 0.692308, 0.06875, 0.211538),
            R(0.815625, 0.583244, 0.0625, 0.0644468), "LowCut Right", nullptr, Group::rightMic, 4 },
        { "cab_hicut2", Kind::knob, knobHighCut, 138, 138, R(0.915625, 0.692308, 0.06875, 0.211538),
            R(0.873958, 0.583244, 0.0625, 0.0644468), "HiCut Right", nullptr, Group::rightMic, 5 },
        { "cab_delay2", Kind::knob, knobLit, 138, 138, R(0.722917, 0.692308, 0.06875, 0.211538),
            R(0.7, 0.583244, 0.0625, 0.0644468), "Delay Right", nullptr, Group::rightMic, 6 },
        { "cab_phase2", Kind::lamp, lamp, 40, 41, R(0.834375, 0.708333, 0.0208333, 0.0641026),
            R(0.798958, 0.588614, 0.01875, 0.019334), nullptr, &Panel::cabPhase2Lamp },
        { "cab_phase2", Kind::toggle, toggle, 99, 140, R(0.807292, 0.724359, 0.0291667, 0.134615),
            R(0.777083, 0.593985, 0.0260417, 0.0397422), nullptr },
        { "cab_makeup", Kind::knob, makeupKnob, 100, 100, R(0.5624, 0.205128, 0.0322917, 0.099359),
            R(0.5562, 0.4371643, 0.0291667, 0.0300752), "MakeUp" },
    };
    return rows;
}

//==============================================================================
template <typename Extra>
void ObsidianoxEditor::buildRows(RackCtrlPanel& panel, const std::vector<ControlRow>& rows, Extra&& extra)
{
    // In the processor's parameter order, so that controls stack as the host lists them.
    for (auto* candidate : getPluginProcessor().getParameters())
    {
        // Controls are bound to ranged parameters, so a parameter of another type is passed over
        // even if a row carries its ID.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(candidate);
        if (parameter == nullptr)
            continue;
        const auto id = parameter->getParameterID();
        // The search goes on after a match because several rows may share one ID; they are built
        // in table order, so for cab_on the lamp comes first and the cover last. A row whose ID
        // matches no parameter builds nothing and raises no error, so a misspelt ID shows up as a
        // missing control.
        for (const auto& row : rows)
            if (id == row.parameterId)
                extra(row, *parameter, createControl(panel, row, *parameter));
    }
}

// Makes the control for one row, hands it to the panel and returns a plain pointer to it. The
// unique_ptr is moved into addControl, so the pointers kept in the arrays and slots below do not
// own anything and are of use only while the panel's control lives.
cmn::ParamControlBase* ObsidianoxEditor::createControl(
    RackCtrlPanel& panel, const ControlRow& row, juce::RangedAudioParameter& parameter)
{
    auto& processor = getPluginProcessor();
    // View mode 0 is the full rack and takes the second rectangle; the other modes show a single
    // section and take the first. The frame rectangle starts at 0, 0 and gives the size of one
    // frame, such as 138 x 138 for the section knobs.
    auto* strip = new cmn::ControlImageStrip(
        row.images, panel.getViewMode() == 0 ? row.fullRack : row.view, { 0, 0, row.frameWidth, row.frameHeight });

    switch (row.kind)
    {
        case ControlKind::knob:
        {
            auto knob = std::make_unique<cmn::ParamRotaryKnob>(processor, strip, parameter);
            knob->setTooltip(row.tooltip);
            // The photograph has no room for a value box, so the slider's own is turned off.
            knob->getSlider().setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
            knob->popupAccentColour = juce::Colour(knobPopupAccent);
            knob->popupBackgroundColour = cmn::findThemeColour(*this, 0);
            // The knob has been moved from by the time it is recorded, so only the pointer that
            // addControl returns may be used after this line.
            auto* added = static_cast<cmn::ParamRotaryKnob*>(panel.addControl(std::move(knob)));
            // The check keeps an index outside 0 to maxKnobsPerGroup - 1 from writing past the
            // array. A later build of the same row replaces the entry, so it follows the newest
            // panel.
            if (juce::isPositiveAndBelow(row.index, maxKnobsPerGroup))
                knobs[static_cast<size_t>(row.group)][static_cast<size_t>(row.index)] = added;
            return added;
        }
        case ControlKind::toggle:
            // A switch needs no slot, as it is bound to its parameter and nothing here has to find
            // it again.
            return panel.addControl(std::make_unique<cmn::ParamSwitch>(processor, strip, parameter));
        case ControlKind::lamp:
        {
            // A static control is not given the parameter, so it cannot follow the value by
            // itself; updateSectionLamp sets its frame from outside.
            auto* added = panel.addControl(std::make_unique<cmn::ParamControlStatic>(processor, strip));
            // The table names the panel's field through a pointer to member, which lets one line
            // fill whichever lamp slot the row asks for. Parameter and control are stored together
            // because the lamp update needs both.
            if (row.lampSlot != nullptr)
                panel.*row.lampSlot = { &parameter, added };
            // Watching the parameter is what brings a change to the lamp update; without it the
            // lamp would keep the frame it had.
            panel.watchParameter(&parameter);
            return added;
        }
        case ControlKind::display:
        {
            auto display = std::make_unique<CabDisplay>(processor, strip);
            // With no rack processor there is no cabinet stage to show, so the display is still
            // added but stays empty and paints nothing.
            if (auto* rack = getRackProcessor())
            {
                auto view = std::make_unique<ircab::IrCabView>(rack->getSharedCabStage());
                // The view does not fill its whole area, and being non-opaque makes the photograph
                // behind it get painted too.
                view->setOpaque(false);
                view->setVisible(true);
                display->setView(std::move(view));
            }
            auto* added = static_cast<CabDisplay*>(panel.addControl(std::move(display)));
            // The panel keeps the typed pointer so that the hosted view can be reached through
            // getView.
            panel.cabDisplay = added;
            return added;
        }
        case ControlKind::disabler:
        {
            auto disabler = std::make_unique<CabChannelDisabler>(processor, strip);
            // The cover's colour has an alpha of 0x0d, 13 of 255 or about 5 percent, so what lies
            // beneath must still be painted.
            disabler->setOpaque(false);
            auto* added = static_cast<CabChannelDisabler*>(panel.addControl(std::move(disabler)));
            // updateControlStates uses this pointer to raise the cover and to show it when the
            // cabinet is not stereo. It has to be raised there because controls added later would
            // lie above it.
            panel.cabChannelDisabler = added;
            return added;
        }
        case ControlKind::choice:
        {
            auto choice = std::make_unique<cmn::ParamChoice>(processor, strip, parameter);
            auto& box = choice->getComboBox();
            // The combo box only refers to the look and does not own it, so micComboLook must
            // outlive its use by the box.
            if (micComboLook != nullptr && &box.getLookAndFeel() != micComboLook.get())
                box.setLookAndFeel(micComboLook.get());
            choice->setTooltip(row.tooltip);
            auto* added = static_cast<cmn::ParamChoice*>(panel.addControl(std::move(choice)));
            // Only indices 0 and 1 have a place, left microphone first.
            if (juce::isPositiveAndBelow(row.index, 2))
                micChoices[static_cast<size_t>(row.index)] = added;
            return added;
        }
    }
    // Reached only for a kind without a case above. A new kind needs its own case, or its rows
    // hand a null control to the section's hook.
    return nullptr;
}

void ObsidianoxEditor::buildFullRackPanel(RackCtrlPanel& panel)
{
    // The sections are built from the top of the photograph down. Each call walks the whole
    // parameter list with its own table, so parameter order decides stacking within a section,
    // while the section order decides it between them.
    buildAmpPanel(panel);
    buildCabPanel(panel);
    buildStompsPanel(panel);
}

void ObsidianoxEditor::buildAmpPanel(RackCtrlPanel& panel)
{
    auto& processor = getPluginProcessor();
    // The hook runs once for each control made, after it has been added. amp_on and amp_red have
    // one row each in this table, so each branch runs once per build.
    buildRows(panel, ampRows(), [&](const ControlRow&, juce::RangedAudioParameter& parameter, cmn::ParamControlBase*) {
        const auto id = parameter.getParameterID();
        if (id == "amp_on")
        {
            // A rebuilt view takes the place of the registration, never adds a second.
            listenTo(ampOnParameter, &parameter);
            // The slot gets the parameter but no control, so updateSectionLamp returns before it
            // touches a frame.
            panel.ampLamp = { &parameter, nullptr };
            panel.watchParameter(&parameter);
            // The bypass parameter has no row in the table, so it is registered along with amp_on.
            listenTo(bypassParameter, processor.getBypassParameter());
        }
        else if (id == "amp_red")
        {
            // A change repaints the panel through the lamp update, so the photograph follows.
            panel.watchParameter(&parameter);
            listenTo(ampRedParameter, &parameter);
        }
    });
    // Comes after the loop, when the amp knobs are recorded and the parameters registered.
    updateAmpGlow();
}

void ObsidianoxEditor::buildCabPanel(RackCtrlPanel& panel)
{
    // The hook is empty because createControl already fills the lamp, display, cover and
    // microphone slots this section uses.
    buildRows(panel, cabRows(), [](const ControlRow&, juce::RangedAudioParameter&, cmn::ParamControlBase*) {});
}

void ObsidianoxEditor::buildStompsPanel(RackCtrlPanel& panel)
{
    buildRows(panel, stompRows(), [](const ControlRow&, juce::RangedAudioParameter&, cmn::ParamControlBase*) {});
}
