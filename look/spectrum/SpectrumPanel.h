#pragma once

#include "look/spectrum/SpectrumComp.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace cmn
{
// An editor panel hosting one spectrum view, with the view's dB labels in a column at its left
// and its frequency labels in a row underneath. Opaque, 250 x 250 until placed.
class SpectrumPanel : public juce::Component
{
public:
    struct Label
    {
        juce::String text;
        juce::Rectangle<int> area;
    };

    SpectrumPanel();
    ~SpectrumPanel() override;

    void setView(std::unique_ptr<SpectrumComp> newView);
    SpectrumComp* getView() const noexcept { return view.get(); }

    // The texts paint writes and where: the even dB labels, then the frequency labels.
    std::vector<Label> getDbLabels() const;
    std::vector<Label> getFrequencyLabels() const;
    static juce::String frequencyLabelText(float frequency);

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    std::shared_ptr<Fonts> fonts;
    std::unique_ptr<SpectrumComp> view;
};
}
