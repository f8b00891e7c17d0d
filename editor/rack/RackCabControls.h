#pragma once

#include "cabinet/view/IrCabView.h"
#include "editor/framework/ParamControls.h"
#include "editor/rack/RackEditor.h"

#include <memory>

namespace cmn
{
// Hosts the cabinet view at the place of a control; its film strip only carries the place.
class RackEditor::CabDisplay : public ParamControlBase
{
public:
    using ParamControlBase::ParamControlBase;
    ~CabDisplay() override;

    // Takes the view and shows it over the whole display.
    void setView(std::unique_ptr<ircab::IrCabView> view);
    ircab::IrCabView* getView() const { return view.get(); }

    void paint(juce::Graphics&) override {}
    void resized() override;

private:
    std::unique_ptr<ircab::IrCabView> view;
};

// A translucent cover over the right microphone's controls while the cabinet is not stereo: it
// darkens them and takes their clicks.
class RackEditor::CabChannelDisabler : public ParamControlBase
{
public:
    static constexpr juce::uint32 coverColour = 0x0d000000;
    static constexpr float cornerSize = 4.0f;

    using ParamControlBase::ParamControlBase;

    void paint(juce::Graphics& g) override;
};
}
