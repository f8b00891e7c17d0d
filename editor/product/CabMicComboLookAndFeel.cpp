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
        std::weak_ptr<CabMicComboLookAndFeel> weak;
    };
    static Holder holder;

    const std::lock_guard<obx::concurrency::YieldingSpinLock> guard(holder.lock);
    if (auto existing = holder.weak.lock(); existing != nullptr)
        return existing;
    std::shared_ptr<CabMicComboLookAndFeel> created(new CabMicComboLookAndFeel());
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
    // The microphone in use reads green, one out of use grey; the label's own colour is not used.
    drawLabelWithTextColour(g, label, juce::Colour(label.isEnabled() ? activeTextColour : inactiveTextColour));
}
