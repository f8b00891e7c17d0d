#pragma once

#include "editor/framework/ParamControls.h"
#include "editor/framework/ParamRotaryKnob.h"
#include "editor/framework/PluginEditor.h"
#include "editor/framework/PluginRightPanel.h"
#include "editor/framework/PluginSidePanel.h"
#include "editor/framework/PluginStatusBar.h"
#include "editor/framework/PluginToolbar.h"
#include "processor/TestProduct.h"
#include "support/MessagePump.h"
#include "support/PngStrips.h"
#include "support/WindowCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace obx::test
{
// A framework processor that keeps the messages the framework asks it to show.
class EditorTestProcessor : public TestProduct
{
public:
    void showMessage(const juce::String& text, juce::ModalComponentManager::Callback* callback) override
    {
        delete callback;
        messages.add(text);
    }
    juce::StringArray messages;
};

// A background of 4 x 4 flat colour patches, so probes at patch centres know what to expect.
juce::Colour patchColour(int column, int row);
juce::Image patchBackground(int width, int height);
// The patch centre (column, row) in background pixels.
juce::Point<float> patchCentre(int width, int height, int column, int row);

// Film strips the tests build their controls from, cached under ids outside the tables.
constexpr int knobStripId = 930001;   // 97 frames of 40 x 40
constexpr int switchStripId = 930002; // 2 frames of 30 x 30
constexpr int lampStripId = 930003;   // 2 frames of 20 x 20
void cacheTestStrips();
cmn::ControlImageStrip* makeStrip(int id, juce::Rectangle<double> relative, int frameWidth, int frameHeight);

struct PanelSpec
{
    int backgroundWidth = 1920;
    int backgroundHeight = 1862;
    float scale = 0.5f;
    int extraHeight = 32;
    bool statusBar = true;
    bool withControls = true;
};

// A control panel on a patch background with a few knobs, a switch, a choice and a lamp.
class TestControlPanel : public cmn::PluginControlPanel
{
public:
    TestControlPanel(cmn::PluginEditor* editor, const PanelSpec& spec);

    void initialise() override;
    void onContextRequest() override { ++contextRequests; }
    bool showsStatusBar() override { return spec.statusBar; }
    int getExtraHeight() override { return spec.extraHeight; }

    PanelSpec spec;
    int contextRequests = 0;
    cmn::ParamRotaryKnob* driveKnob = nullptr;    // "odrv_drive", 0..10 in 0.1 steps
    cmn::ParamRotaryKnob* toneKnob = nullptr;     // "odrv_tone"
    cmn::ParamRotaryKnob* positionKnob = nullptr; // "cab_position1", 0..100
    cmn::ParamRotaryKnob* ampOnKnob = nullptr;    // "amp_on", two positions
    cmn::ParamSwitch* boostSwitch = nullptr;      // "boost_on"
    cmn::ParamChoice* micChoice = nullptr;        // "cab_mic1"
    cmn::ParamControlStatic* lamp = nullptr;
};

class TestEditor : public cmn::PluginEditor
{
public:
    TestEditor(cmn::PluginProcessor& processor, PanelSpec spec = {});

    std::unique_ptr<cmn::PluginPanel> createMainPanel() override;
    std::unique_ptr<cmn::PluginControlPanel> createControlPanel() override;
    std::unique_ptr<cmn::PluginControlPanel> createDefaultControlPanel() override { return createControlPanel(); }

    TestControlPanel& panel() const { return *static_cast<TestControlPanel*>(getControlPanel()); }

    PanelSpec spec;
    int drags = 0;
    void onControlPanelDrag(juce::Point<int>) override { ++drags; }
    // Runs at every layout.
    std::function<void()> onLayout;
    void placeMainPanel(juce::Rectangle<int> area) override
    {
        cmn::PluginEditor::placeMainPanel(area);
        if (onLayout)
            onLayout();
    }
};

// Counts writes of one settings property.
class SettingWrites : public cmn::SettingsFile::Listener
{
public:
    explicit SettingWrites(juce::String nameToCount);
    ~SettingWrites() override;
    void settingChanged(const juce::String& name, const juce::var&) override;
    int count = 0;

private:
    juce::String name;
    std::shared_ptr<cmn::SettingsFile> settings;
};

// Mouse input through the window peer: JUCE's own hit-testing and modal rules apply.
class PeerMouse
{
public:
    explicit PeerMouse(juce::Component& topLevel) : component(topLevel) {}

    void move(juce::Point<float> position);
    void down(juce::Point<float> position, juce::ModifierKeys extra = {});
    void drag(juce::Point<float> position, juce::ModifierKeys extra = {});
    void up(juce::Point<float> position, juce::ModifierKeys extra = {});
    void click(juce::Point<float> position, juce::ModifierKeys extra = {});
    void doubleClick(juce::Point<float> position);
    void wheel(juce::Point<float> position, float deltaY);

private:
    void send(juce::Point<float> position, juce::ModifierKeys mods);
    juce::Component& component;
};

// The centre of a component in the coordinates of its top-level window.
juce::Point<float> centreInWindow(juce::Component& c);

// Opens an editor in a window of its own and sets its stored scale first.
struct OpenEditor
{
    OpenEditor(cmn::PluginProcessor& processor, PanelSpec spec = {}, float scale = 1.0f, bool onDesktop = true);
    ~OpenEditor();
    std::unique_ptr<TestEditor> editor;
};

// The colour at a point of a component's snapshot.
juce::Colour probe(juce::Component& c, juce::Point<int> point);
bool near(juce::Colour a, juce::Colour b, int tolerance = 6);
}
