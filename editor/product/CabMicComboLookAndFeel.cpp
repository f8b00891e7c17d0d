#include "editor/product/ObsidianoxEditor.h"

#include "concurrency/YieldingSpinLock.h"

#include <mutex>

namespace
{
std::atomic<int> instancesMade { 0 };
}

std::shared_ptr<ObsidianoxEditor::CabMicComboLookAndFeel> ObsidianoxEditor::CabMicComboLookAndFeel::getSharedInstance()
{
    // Held weakly: the look goes with the last editor.
    struct Holder
    {
        obx::concurrency::YieldingSpinLock lock;
        CabMicComboLookAndFeel* instance = nullptr;
        std::weak_ptr<CabMicComboLookAndFeel> weak;
    };
    static Holder holder;

    const std::lock_guard<obx::concurrency::YieldingSpinLock> guard(holder.lock);
    if (auto existing = holder.weak.lock(); existing != nullptr && holder.instance != nullptr)
        return existing;
    std::shared_ptr<CabMicComboLookAndFeel> created(new CabMicComboLookAndFeel());
    holder.instance = created.get();
    holder.weak = created;
    instancesMade.fetch_add(1);
    return created;
}

int ObsidianoxEditor::CabMicComboLookAndFeel::getInstancesMade()
{
    return instancesMade.load();
}

void ObsidianoxEditor::CabMicComboLookAndFeel::drawLabel(juce::Graphics& g, juce::Label& label)
{
    g.fillAll(label.findColour(juce::Label::backgroundColourId));
    if (! label.isBeingEdited())
    {
        const bool enabled = label.isEnabled();
        const auto alpha = enabled ? 1.0f : 0.5f;
        const auto font = label.getFont();
        const auto textArea = getLabelBorderSize(label).subtractedFrom(label.getLocalBounds());
        g.setFont(font);
        // The microphone in use reads green, one out of use grey; the label's own colour is not used.
        g.setColour(juce::Colour(enabled ? activeTextColour : inactiveTextColour));
        g.drawFittedText(label.getText(), textArea, label.getJustificationType(),
            std::max(1, static_cast<int>(static_cast<float>(textArea.getHeight()) / font.getHeight())),
            label.getMinimumHorizontalScale());
        g.setColour(label.findColour(juce::Label::outlineColourId).withMultipliedAlpha(alpha));
    }
    else if (label.isEnabled())
    {
        g.setColour(label.findColour(juce::Label::outlineColourId));
    }
    g.drawRect(label.getLocalBounds());
}
