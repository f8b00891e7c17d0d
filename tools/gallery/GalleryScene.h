#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <map>
#include <memory>

namespace obx::gallery
{
// Every widget the framework uses, in named states, laid out on one canvas: buttons, combo
// boxes, editors, sliders, scroll bar, a popup menu, a marked-up tooltip, alert boxes, a bubble,
// a call-out box, a property panel, a table, a tree, tabs, a lasso, the number field and the
// search field. Drawn with whatever look-and-feel the scene is given. Needs a display: alert
// windows are desktop windows until the scene adopts them.
class GalleryScene : public juce::Component
{
public:
    explicit GalleryScene(juce::LookAndFeel& look);
    ~GalleryScene() override;

    static constexpr int sceneWidth = 1480, sceneHeight = 980;

    // Named points for pixel probes, in scene coordinates.
    juce::Point<int> probe(const juce::String& name) const;
    juce::StringArray probeNames() const;

    // A component of the scene by its name, or nullptr.
    juce::Component* part(const juce::String& name) const;

    // Gives the named editor the keyboard focus (needs the scene on a focused window).
    void focusEditor();

    void paint(juce::Graphics& g) override;
    void resized() override;
    // Colours the owners of these widgets set on them, taken from the theme again.
    void lookAndFeelChanged() override;

private:
    struct Parts;
    std::unique_ptr<Parts> parts;
    bool ready = false;
    std::map<juce::String, juce::Point<int>> probes;
    juce::Array<std::pair<juce::String, juce::Rectangle<int>>> captions;
};
}
