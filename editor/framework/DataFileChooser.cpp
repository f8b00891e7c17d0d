/*
 * Lets a parameter choose between built-in data blocks and a file from the user, and hands the
 * chosen bytes to a loader. For built-in data the parameter leads: its change is noted on any
 * thread, and the message thread then unpacks and loads the entry. A user file goes the other way,
 * loaded first and then recorded by setting the parameter to an index past the built-in ones,
 * which loadIndex ignores. Listeners get a change message after either route, and the selector
 * control uses it to show the current name.
 */
#include "editor/framework/DataFileChooser.h"

#include "processor/PluginProcessor.h"

namespace cmn
{
namespace
{
juce::MemoryBlock entryBytes(const DataFileChooser::Entry& entry)
{
    juce::MemoryBlock block;
    if (entry.data == nullptr || entry.storedSize <= 0)
        return block;
    // Equal sizes mark an entry stored as it is; otherwise the bytes are inflated.
    if (entry.uncompressedSize == entry.storedSize)
    {
        block.append(entry.data, static_cast<size_t>(entry.storedSize));
        return block;
    }
    juce::MemoryInputStream stored(entry.data, static_cast<size_t>(entry.storedSize), false);
    juce::GZIPDecompressorInputStream inflater(stored);
    block.setSize(static_cast<size_t>(juce::jmax(0, entry.uncompressedSize)), true);
    const auto read = inflater.read(block.getData(), static_cast<int>(block.getSize()));
    // Cuts the block to what was really inflated. A damaged or short stream gives a shorter block,
    // and a negative result an empty one.
    block.setSize(static_cast<size_t>(juce::jmax(0, read)));
    return block;
}
}

DataFileChooser::DataFileChooser(PluginProcessor& processorToUse, const juce::String& id, Loader loaderToUse)
    : loader(std::move(loaderToUse)), processor(processorToUse), paramId(id)
{
    processor.getParameterTree().addParameterListener(paramId, this);
}

DataFileChooser::~DataFileChooser()
{
    // The listener goes before the pending update is cancelled, or a late parameter change could
    // queue another for an object being destroyed.
    processor.getParameterTree().removeParameterListener(paramId, this);
    cancelPendingUpdate();
}

void DataFileChooser::addEntry(const juce::String& name, const void* data, int storedSize, int uncompressedSize)
{
    entries[name] = { data, storedSize, uncompressedSize };
    // Built-in names stay ahead of user choices in whatever order they are added, so that an index
    // below builtInCount means a built-in entry. With "User" already listed, adding "A" gives "A",
    // "User". A repeated name replaces the entry's data but takes a second place in the list.
    names.insert(builtInCount++, name);
}

void DataFileChooser::addUserFileChoice(const juce::String& name)
{
    names.add(name);
}

void DataFileChooser::setSelector(FileSelector* newSelector)
{
    selector = newSelector;
}

void DataFileChooser::parameterChanged(const juce::String& parameterId, float newValue)
{
    if (parameterId != paramId)
        return;
    // The change may come from the audio thread: the loader and its messages run on the message
    // thread, once for the latest value of a burst.
    pendingIndex.store(static_cast<int>(newValue));
    triggerAsyncUpdate();
}

void DataFileChooser::handleAsyncUpdate()
{
    loadIndex(pendingIndex.load());
}

void DataFileChooser::loadIndex(int index)
{
    // The last name stands for the user's file and has no data to load. With names A, B and User,
    // indices 0 and 1 load while 2 returns, which keeps the file just set by loadUserFile from
    // being overwritten.
    if (index < 0 || index >= names.size() - 1)
        return;

    Entry entry;
    if (auto found = entries.find(names[index]); found != entries.end())
        entry = found->second;
    current.fullPath.clear();
    current.data.reset();
    current.index = index;
    current.displayName = names[index];

    if (loader)
    {
        const auto block = entryBytes(entry);
        // Built-in data is passed with an empty path. An error is shown, but the new index and
        // name stay and the change message is still sent.
        if (const auto error = loader(block, {}); error.isNotEmpty())
            processor.showMessage(error, nullptr);
    }
    sendChangeMessage();
}

void DataFileChooser::report(const juce::String& text, juce::Component* caller)
{
    // The message needs a caller that sits inside a parent; without one the failure is silent.
    // Either way the choice falls back to the first entry.
    auto* parent = caller != nullptr ? caller->getParentComponent() : nullptr;
    if (parent != nullptr)
        processor.showMessage("Unable to load file!\n" + text, nullptr);
    setIndex(0);
}

void DataFileChooser::loadUserFile(
    juce::InputStream* stream, const juce::String& displayName, const juce::String& path, juce::Component* caller)
{
    if (stream == nullptr)
    {
        report("The following file was not valid: " + path + " (invalid stream)", caller);
        return;
    }

    juce::MemoryBlock block;
    stream->readIntoMemoryBlock(block);
    // The loader judges the bytes before current is touched by them, so a rejected file leaves no
    // data behind. Having no loader counts as a failure.
    const auto error = loader ? loader(block, path) : juce::String("ERROR!");
    if (error.isNotEmpty())
    {
        report(error, caller);
        return;
    }

    current.data = block;
    auto selection = builtInCount;
    if (path.isNotEmpty())
    {
        current.displayName = juce::File(path).getFileNameWithoutExtension();
        current.fullPath = path;
        if (auto* box = selector.get())
        {
            int matchingId = 0;
            // Looks through nested menus for an item whose text is the full path; a std::function
            // is used because the lambda calls itself. If several items match, the last one
            // visited wins, and 0 means none was found.
            std::function<void(const juce::PopupMenu&)> search = [&](const juce::PopupMenu& menu) {
                for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
                {
                    const auto& item = it.getItem();
                    if (item.subMenu != nullptr)
                        search(*item.subMenu);
                    else if (item.text == path)
                        matchingId = item.itemID;
                }
            };
            search(*box->getRootMenu());
            // Menu IDs follow the built-in entries: with 5 of them, item ID 7 gives index 12. A
            // file not in the menu keeps index 5.
            if (matchingId != 0)
                selection = builtInCount + matchingId;
        }
    }
    else
    {
        current.displayName = displayName;
        current.fullPath.clear();
    }
    setIndex(selection);
    sendChangeMessage();
}

// Goes through the parameter rather than calling loadIndex, so the host, the undo history and the
// listeners see the choice. Loading then follows from parameterChanged.
void DataFileChooser::setIndex(int index)
{
    auto* parameter = processor.getParameterTree().getParameter(paramId);
    if (parameter == nullptr)
        return;
    const auto x
        = parameter->convertTo0to1(parameter->getNormalisableRange().snapToLegalValue(static_cast<float>(index)));
    // The top of the range does not open an undo transaction of its own; lower values do.
    if (x < 1.0f)
        if (auto* undo = processor.getParameterTree().undoManager)
            undo->beginNewTransaction();
    // The gesture pair tells the host that this is one complete user edit.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(x);
    parameter->endChangeGesture();
}

ParamDataFileChooser::ParamDataFileChooser(
    PluginProcessor& processorToUse, ControlImageStrip* stripToOwn, DataFileChooser& chooserToShow)
    : ParamControlBase(processorToUse, stripToOwn), chooser(chooserToShow)
{
    selector = std::make_unique<DataFileChooser::FileSelector>();
    chooser.setSelector(selector.get());
    chooser.addChangeListener(this);
    addAndMakeVisible(*selector);
}

ParamDataFileChooser::~ParamDataFileChooser()
{
    chooser.removeChangeListener(this);
    // The chooser must drop its pointer before the selector is deleted, as loadUserFile would
    // search its menu. The chooser itself has to outlive this control.
    chooser.setSelector(nullptr);
    selector.reset();
}

void ParamDataFileChooser::resized()
{
    selector->setBounds(getLocalBounds());
}

void ParamDataFileChooser::setTooltip(const juce::String& text)
{
    ParamControlBase::setTooltip(text);
    selector->setTooltip(text);
}

void ParamDataFileChooser::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    if (source != &chooser)
        return;
    const auto text = chooser.getCurrentDisplayText();
    // The item is found by its visible text, not by index; if no text matches, the selection stays
    // as it was.
    for (int i = 0; i < selector->getNumItems(); ++i)
        if (selector->getItemText(i) == text)
            selector->setSelectedItemIndex(i, juce::sendNotification);
    selector->resized();
}
}
