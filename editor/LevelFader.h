#pragma once

#include "editor/LevelMeasurer.h"
#include "look/IRenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <vector>

namespace cmn
{
class Fonts;
class RenderManager;
struct NvgImageFill;

// A level meter and a volume slider in one strip: one bar per measured channel (at most
// maxBars), drawn through NanoVG by the render manager, under a slider with a picture thumb that
// its owner binds to a level parameter. Positions on the strip use the level scale
// x = e^((L - 6) / 20): 1 is +6 dB, e^-0.3 is 0 dB and 0 is minus infinity.
// Message thread, except the bars' renderer operations.
class LevelFader
    : public juce::Component
    , public LevelMeasurer::Client
    , public IRenderer
{
public:
    class LevelBar;
    class VolumeSlider;
    class UpdateTimer;

    static constexpr int updateIntervalMs = 40;

    explicit LevelFader(RenderManager* renderManager);
    ~LevelFader() override;

    void setMeasurer(LevelMeasurer::Ptr newMeasurer);
    LevelMeasurer::Ptr getMeasurer() const { return measurer; }
    void setPopupParent(juce::Component* parent);

    VolumeSlider& getVolumeSlider() noexcept { return *volumeSlider; }
    RenderManager* getRenderManager() const noexcept { return renderManager; }
    bool isHorizontal() const noexcept { return horizontal; }

    void setBarBackground(juce::Colour colour) { barBackground = colour.getARGB(); }
    juce::Colour getBarBackground() const noexcept { return juce::Colour(barBackground.load()); }

    int getNumBars() const noexcept { return bars.size(); }
    LevelBar* getBar(int index) const noexcept { return bars[index]; }
    bool isUpdateTimerRunning() const noexcept { return timerRunning; }

    // One 40 ms tick of a bar: an instant rise to the new position, else a fall of 3 % (to 0
    // once at or below 0.01); the clip hold jumps to 1 above position 0.98 and decays by 3 %.
    struct BarState
    {
        float level = 0.0f;
        float clipHold = 0.0f;
    };
    static BarState nextBarState(BarState previous, float levelDb);
    static float positionOfLevel(float levelDb);

    // Creates or deletes bars to match the measured channels, then takes each channel's held
    // level into its bar.
    void updateBars();

    // The bars' rectangles across the bar area: a gap of a quarter bar before each bar and after
    // the last one.
    static std::vector<juce::Rectangle<float>> layoutBars(juce::Rectangle<float> barArea, int numBars, bool horizontal);

    virtual juce::Rectangle<float> getMeterArea() const;
    void resized() override;

    // The strip itself draws nothing on the OpenGL thread; the interface marks its area as drawn
    // there for the editor's clipping of software paint.
    void contextCreated(RenderContext&) override {}
    void render(RenderContext&, const juce::Rectangle<int>&) override {}
    void contextClosing(RenderContext&) override {}

protected:
    void stopUpdates();

    RenderManager* const renderManager;
    LevelMeasurer::Ptr measurer;
    const bool horizontal = true;
    const int maxBars = 2;

private:
    std::atomic<juce::uint32> barBackground { 0xff000000 };
    std::unique_ptr<VolumeSlider> volumeSlider;
    bool timerRunning = false;
    std::unique_ptr<UpdateTimer> updateTimer;
    juce::OwnedArray<LevelBar> bars;

    JUCE_DECLARE_NON_COPYABLE(LevelFader)
};

// One channel's bar. Its level and clip hold are written by the fader's timer and read by the
// OpenGL thread, atomically; its gradient texture is made, used and deleted on the OpenGL thread.
class LevelFader::LevelBar
    : public juce::Component
    , public IRenderer
{
public:
    explicit LevelBar(LevelFader& owner);
    ~LevelBar() override;

    float getLevel() const noexcept { return level.load(); }
    float getClipHold() const noexcept { return clipHold.load(); }
    void setState(BarState state);
    bool isContextActive() const noexcept { return contextActive.load(); }

    void paint(juce::Graphics& g) override;

    void contextCreated(RenderContext& context) override;
    void render(RenderContext& context, const juce::Rectangle<int>& clip) override;
    void contextClosing(RenderContext& context) override;

private:
    LevelFader& owner;
    std::atomic<float> level { 0.0f };
    std::atomic<float> clipHold { 0.0f };
    std::unique_ptr<NvgImageFill> gradient;
    std::atomic<bool> contextActive { false };

    JUCE_DECLARE_NON_COPYABLE(LevelBar)
};

// The strip's slider: only the thumb picture is painted, over the bars; texts and snapping
// follow the level scale.
class LevelFader::VolumeSlider : public juce::Slider
{
public:
    explicit VolumeSlider(bool horizontal);

    void setTextPrefix(const juce::String& prefix) { textPrefix = prefix; }

    // The thumb's extent along the slider's axis, and its rectangle at the current value.
    float getThumbLength() const;
    juce::Rectangle<float> getThumbRectangle() const;

    juce::String getTextFromValue(double value) override;
    double snapValue(double attemptedValue, DragMode dragMode) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;

private:
    juce::Image thumb;
    juce::String textPrefix;
};

class LevelFader::UpdateTimer : public juce::Timer
{
public:
    explicit UpdateTimer(LevelFader& ownerToUse) : owner(ownerToUse) {}
    void timerCallback() override { owner.updateBars(); }

private:
    LevelFader& owner;
};

// A level fader with a text label at its left; opaque. Its value popup shows inside the given
// parent (the editor) on drag and hover.
class HorzLevelFader : public LevelFader
{
public:
    HorzLevelFader(RenderManager& renderManager, juce::Component* popupParent, const juce::String& label,
        juce::Colour labelColour);
    ~HorzLevelFader() override;

    int getLabelWidth() const;
    juce::Font getLabelFont() const;
    // Takes the label's part off the left of r and returns where the label is drawn.
    juce::Rectangle<float> removeLabelArea(juce::Rectangle<float>& r) const;

    juce::Rectangle<float> getMeterArea() const override;
    void paint(juce::Graphics& g) override;

private:
    std::shared_ptr<Fonts> fonts;
    juce::String label;
    juce::Colour labelColour;
};
}
