#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace cmn
{
class PluginEditor;
class PluginProcessor;
class ParamControlBase;

// Tests override the panels' date to reach the seasonal paths (and obx::platform's touch input to
// reach the touch paths).
void overrideTodayForTests(std::optional<juce::Time> today);

// Base of the editor's main panels: an opaque background in theme colour 0.
class PluginPanel : public juce::Component
{
public:
    explicit PluginPanel(PluginEditor* editor);
    ~PluginPanel() override;

    // Called once by the editor right after creating the panel; the answer is not used.
    virtual bool initialise() { return true; }

    void resized() override;
    void paint(juce::Graphics& g) override;

    std::function<void(PluginPanel&, juce::Rectangle<int>)> onResized;

protected:
    PluginEditor* editor;
};

// Base of the control panels: the product's photograph with its controls. The panel's own size
// is the photograph's size at the construction scale; the editor shows it enlarged or reduced by
// a transform. Controls sit at their film strip's fractions of the panel.
class PluginControlPanel
    : public juce::Component
    , private juce::Timer
{
public:
    static constexpr juce::uint32 plainBackground = 0xff17212b;
    static constexpr int longPressMs = 750;
    static constexpr int menuDismissDelayMs = 250;
    static constexpr int decemberDecorationId = 64031;
    static constexpr int octoberDecorationId = 64032;

    PluginControlPanel(PluginEditor* editor, const juce::Image& background, float scale);
    PluginControlPanel(PluginEditor* editor, int backgroundResourceId, float scale);
    ~PluginControlPanel() override;

    // Builds the panel's controls; the editor calls it once right after creating the panel.
    virtual void initialise() = 0;
    // A right click, or a long press on a touch screen.
    virtual void onContextRequest() = 0;
    virtual bool showsStatusBar() { return true; }
    // Unscaled pixels the editor keeps free above the panel's scaled area.
    virtual int getExtraHeight() { return 0; }

    // Takes ownership; the control becomes a visible child placed by resized.
    ParamControlBase* addControl(std::unique_ptr<ParamControlBase> control);
    int getNumControls() const { return controls.size(); }
    ParamControlBase* getControl(int index) const { return controls[index]; }

    float getParameterValue(const juce::String& parameterId) const;
    PluginProcessor& getProcessor() const;
    PluginEditor* getEditor() const { return editor; }

    const juce::Image& getBackground() const { return background; }
    float getConstructionScale() const { return scale; }
    const juce::Drawable* getSeasonalDecoration() const { return decoration.get(); }
    // The resampled copy drawn at scales up to 1 (null until first painted there).
    const juce::Image& getScaledBackground() const { return scaledBackground; }
    int getScaledBackgroundBuilds() const { return scaledBackgroundBuilds; }

    // Bounds of a relative rectangle on a panel of size w x h: origin rounded down, far edges up.
    static juce::Rectangle<int> placeRelative(juce::Rectangle<double> relative, int w, int h);

    void resized() override;
    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseMove(const juce::MouseEvent&) override {}
    void mouseExit(const juce::MouseEvent&) override {}

protected:
    // The background at the panel's size: from full resolution through the transform when the
    // panel is shown enlarged, else from a resampled copy kept while the size stays.
    void paintBackground(juce::Graphics& g);

    PluginEditor* editor;

private:
    void timerCallback() override;

    juce::Point<int> pressCentre;
    juce::Image background;
    juce::Image scaledBackground;
    int backgroundWidth = 0;
    int backgroundHeight = 0;
    float scale;
    juce::OwnedArray<ParamControlBase> controls;
    std::unique_ptr<juce::Drawable> decoration;
    int scaledBackgroundBuilds = 0;
};
}
