#include "processor/PluginProcessor.h"

namespace cmn
{
// Switches to the other slot: the live setting goes into the slot being left and the other
// slot's setting is loaded. Undo puts both slots and the live setting back.
class PluginProcessor::SwitchABStatesAction final : public juce::UndoableAction
{
public:
    explicit SwitchABStatesAction(PluginProcessor& processorToUse)
        : processor(processorToUse)
        , originIndex(processorToUse.activeStateIndex.load())
        , otherCopy(processorToUse.copySlot(1 - originIndex))
        , capture(std::make_unique<juce::XmlElement>("ab_state"))
    {
        processor.writeParametersToXml(*capture);
    }

    bool perform() override
    {
        processor.setSlot(originIndex, *capture);
        processor.readParametersFromXml(*otherCopy);
        processor.activeStateIndex.store(static_cast<uint8_t>(1 - originIndex));
        processor.sendActionMessage("ABSC");
        return true;
    }

    bool undo() override
    {
        // The slot being returned to gets the setting captured when it was left, and the other
        // slot its own content back, so every slot keeps its own values and uid.
        processor.setSlot(originIndex, *capture);
        processor.setSlot(1 - originIndex, *otherCopy);
        processor.readParametersFromXml(*capture);
        processor.activeStateIndex.store(static_cast<uint8_t>(originIndex));
        processor.sendActionMessage("ABSC");
        return true;
    }

private:
    PluginProcessor& processor;
    const int originIndex;
    const std::unique_ptr<juce::XmlElement> otherCopy;
    const std::unique_ptr<juce::XmlElement> capture;
};

// Copies the active slot over the inactive one; undo restores the inactive slot's old content.
class PluginProcessor::CopyABStatesAction final : public juce::UndoableAction
{
public:
    CopyABStatesAction(PluginProcessor& processorToUse, int targetIndexToUse,
        std::unique_ptr<juce::XmlElement> sourceToUse, std::unique_ptr<juce::XmlElement> previousToUse)
        : processor(processorToUse)
        , targetIndex(targetIndexToUse)
        , source(std::move(sourceToUse))
        , previous(std::move(previousToUse))
    {}

    bool perform() override
    {
        processor.setSlot(targetIndex, *source);
        return true;
    }

    bool undo() override
    {
        processor.setSlot(targetIndex, *previous);
        return true;
    }

private:
    PluginProcessor& processor;
    const int targetIndex;
    const std::unique_ptr<juce::XmlElement> source;
    const std::unique_ptr<juce::XmlElement> previous;
};

bool PluginProcessor::areABStatesEqual() const
{
    const juce::ScopedLock scopedLock(slotLock);
    return stateA.isEquivalentTo(&stateB, true);
}

bool PluginProcessor::switchABStates(const juce::String& transactionName)
{
    undoManager.beginNewTransaction(transactionName);
    undoManager.perform(new SwitchABStatesAction(*this));

    // The parameter tree takes the new values into the same transaction, so one undo step
    // reverts the whole switch.
    flushParameterState();
    return true;
}

bool PluginProcessor::syncABStates()
{
    undoManager.beginNewTransaction("sync_state");

    const int activeIndex = activeStateIndex.load();
    const int targetIndex = 1 - activeIndex;
    auto previous = copySlot(targetIndex);

    storeParametersInActiveSlot();
    auto source = copySlot(activeIndex);

    undoManager.perform(new CopyABStatesAction(*this, targetIndex, std::move(source), std::move(previous)));
    return true;
}

void PluginProcessor::undo()
{
    undoManager.undo();
}

void PluginProcessor::redo()
{
    undoManager.redo();
}

bool PluginProcessor::canUndo() const
{
    return undoManager.canUndo();
}

bool PluginProcessor::canRedo() const
{
    return undoManager.canRedo();
}

void PluginProcessor::clearUndoHistory()
{
    undoManager.clearUndoHistory();
}
}
