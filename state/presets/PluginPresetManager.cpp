/*
 * Keeps the preset list and switches the processor between its entries. A rescan builds one XML
 * tree, with the default preset as item 1 and the scanned files after it, and derives the uid
 * index, the combo list and the popup menu from it. The processor holds the current preset as a
 * uid; item numbers are valid only until the next rescan. Whether the preset is modified is found
 * by comparing the processor's parameters with the entry's values. Parameter and undo notices only
 * set a flag, and the comparison follows in an asynchronous refresh.
 */
#include "state/presets/PluginPresetManager.h"

#include "platform/DesktopOpener.h"
#include "processor/AppAdapter.h"
#include "processor/PluginProcessor.h"
#include "state/PresetFiles.h"
#include "state/UserLocations.h"
#include "state/presets/PresetFolderScanner.h"

namespace cmn
{
namespace
{
// Depth first in tree order: elements that carry the attribute are compared, the others are
// searched as folders.
template <typename Match>
juce::XmlElement* findEntry(const juce::XmlElement& element, const juce::String& attribute, Match&& match)
{
    for (auto* child : element.getChildIterator())
    {
        if (child->hasAttribute(attribute))
        {
            // An entry that does not match is not descended into, so nothing inside it can be
            // taken for another preset.
            if (match(*child))
                return child;
        }
        else if (auto* found = findEntry(*child, attribute, match))
        {
            return found;
        }
    }
    return nullptr;
}
}

PluginPresetManager::PresetInfo PluginPresetManager::PresetInfo::fromEntry(const juce::XmlElement& entry)
{
    PresetInfo info;
    info.uid = entry.getStringAttribute("uid");
    info.itemId = entry.getIntAttribute("itemId");
    info.presetName = entry.getStringAttribute("preset_name");
    const auto path = entry.getStringAttribute("preset_file");
    // Entries without an absolute path, such as one with no "preset_file", keep an invalid File,
    // because JUCE's File constructor expects an absolute path.
    if (juce::File::isAbsolutePath(path))
        info.presetFile = juce::File(path);
    info.isUser = entry.getBoolAttribute("is_user");
    return info;
}

PluginPresetManager::SaveAsContinuation::SaveAsContinuation(
    PluginPresetManager& managerToUse, const juce::String& uidToSelect)
    : manager(&managerToUse), uid(uidToSelect)
{}

void PluginPresetManager::SaveAsContinuation::run(int result)
{
    if (result <= 0 || manager == nullptr)
        return;
    // The uid is looked up only now; if no entry carries it any more, the current preset stays.
    manager->chooseUid(uid);
}

PluginPresetManager::PluginPresetManager(
    PluginProcessor& processorToUse, PresetListView* viewToUse, PresetDialogs* dialogsToUse)
    : FlaggedAsyncUpdater(processorToUse.getMailbox()) // one message-thread mailbox per instance
    , processor(processorToUse)
    , view(viewToUse)
    , dialogs(dialogsToUse)
    , presetRootFolder(cmn::getPresetRootFolder())
    , presetExtension(IAppAdapter::getInstance()->getPresetExtension())
    , tree(std::make_unique<juce::XmlElement>(cleanNameForPath(juce::String(makerName) + "_" + productFileName)))
{
    for (auto* parameter : processor.getParameters())
        parameter->addListener(this);
    processor.addActionListener(this);
    processor.getUndoManager().addChangeListener(this);

    // Fills the tree before the constructor returns. A view that was passed in is already called
    // back from here.
    rescan();
}

PluginPresetManager::~PluginPresetManager()
{
    // The sources are disconnected before the pending update is cancelled; the other way round, a
    // late notice could request a new one. Clearing the master reference then makes the weak
    // pointers in waiting dialog callbacks null.
    processor.getUndoManager().removeChangeListener(this);
    processor.removeActionListener(this);
    for (auto* parameter : processor.getParameters())
        parameter->removeListener(this);
    cancelPendingUpdate();
    masterReference.clear();
}

void PluginPresetManager::setView(PresetListView* newView)
{
    view = newView;
    if (newView != nullptr)
    {
        // A new view has missed all earlier notices, so it gets both; the menus come first because
        // the display refers to their items.
        newView->presetMenusChanged();
        newView->presetDisplayChanged();
    }
}

void PluginPresetManager::setDialogs(PresetDialogs* newDialogs)
{
    dialogs = newDialogs;
}

bool PluginPresetManager::hasPresetRootFolder() const
{
    return presetRootFolder.getFullPathName().isNotEmpty();
}

bool PluginPresetManager::ensurePresetFolder()
{
    if (! hasPresetRootFolder())
        return false;
    // An existing folder returns before the factory presets are installed. The rescan installs
    // them itself in that case.
    if (presetRootFolder.isDirectory())
        return true;
    if (! presetRootFolder.createDirectory().wasOk() || ! presetRootFolder.isDirectory())
        return false;
    processor.installFactoryPresets(presetRootFolder);
    return true;
}

void PluginPresetManager::rescan()
{
    // An unchanged current preset stays unchanged: its new entry takes the processor's values as
    // a load does, or a file that lacks parameters would show "*" after every rescan.
    PresetInfo current;
    // Must run before the old entries are deleted, since the comparison needs their values. During
    // the first scan the index is still empty, so this is false.
    const bool currentUnchanged = findPresetByUid(processor.getCurrentPresetUid(), current) && ! current.modified;

    presetCount = 0;
    // The index holds plain pointers into the tree and is therefore emptied before the elements
    // are deleted.
    entriesByUid.clear();
    tree->deleteAllChildElements();
    unreadableItems.assign(1, false);

    if (! hasPresetRootFolder() || ! presetRootFolder.exists() || ! presetRootFolder.isDirectory())
        ensurePresetFolder();
    else
        processor.installFactoryPresets(presetRootFolder);

    presetCount = 1;
    // The tree deletes its children, so it gets a copy and the processor keeps its own document.
    // This entry is added even without a preset folder, so the list is never empty.
    auto* defaultEntry = new juce::XmlElement(*processor.getDefaultStateXml());
    defaultEntry->setTagName("preset1");
    defaultEntry->setAttribute("uid", defaultPresetUid);
    defaultEntry->setAttribute("preset_name", defaultPresetName);
    defaultEntry->setAttribute("itemId", 1);
    defaultEntry->setAttribute("is_user", "0");
    tree->addChildElement(defaultEntry);

    if (hasPresetRootFolder() && presetRootFolder.isDirectory())
    {
        PresetFolderScanner scanner(presetExtension, presetCount);
        scanner.scan(presetRootFolder, *tree);
        presetCount = scanner.getLastItemId();
        // Indexed directly by item number, with slot 0 unused: a last number of 4 needs 5 slots.
        unreadableItems.assign(static_cast<size_t>(presetCount) + 1, false);
        for (const auto itemId : scanner.getUnreadableItemIds())
            unreadableItems[static_cast<size_t>(itemId)] = true;
    }

    // Needed before the next step, which finds the new entry through the index.
    indexUids(*tree);

    if (currentUnchanged)
        if (auto* entry = findEntryWithUid(current.uid))
            processor.writeParametersToXml(*entry);

    rebuildMenus();
}

bool PluginPresetManager::isUnreadable(int itemId) const
{
    // Testing for a positive number first keeps -1 from becoming a huge index in the cast. Numbers
    // beyond the flags count as readable.
    return itemId > 0 && static_cast<size_t>(itemId) < unreadableItems.size()
           && unreadableItems[static_cast<size_t>(itemId)];
}

void PluginPresetManager::rebuildMenus()
{
    comboItems.clear();
    popupMenu.clear();

    PresetMenuItem toolbarRow;
    toolbarRow.kind = PresetMenuItem::Kind::actionToolbar;
    toolbarRow.itemId = PresetMenuItem::actionToolbarResult;
    popupMenu.push_back(toolbarRow);

    fillPresetMenus(*tree, &popupMenu);

    PresetInfo current;
    // Set before the view is told, because a rescan may have renumbered the items and the old
    // number could now mean another preset. The modified mark follows with the refresh requested
    // below.
    selectedItemId = findPresetByUid(processor.getCurrentPresetUid(), current) ? current.itemId : 0;

    if (auto* listView = view.get())
        listView->presetMenusChanged();
    markForRefresh();
}

// Fills two lists in one walk: the combo list is flat, with a header before each named folder,
// while the popup nests. A folder "Bass" with one preset gives a header and an item in the combo,
// but in the popup a submenu "Bass" holding that item. With a null menu only the combo list grows.
void PluginPresetManager::fillPresetMenus(const juce::XmlElement& element, PresetMenu* menu)
{
    for (const auto* child : element.getChildIterator())
    {
        if (child->hasAttribute("uid"))
        {
            const auto itemId = child->getIntAttribute("itemId");
            // Number 0 stands for "nothing selected", so an entry without a positive number cannot
            // be offered.
            if (itemId < 1)
                continue;

            PresetMenuItem item;
            item.kind = PresetMenuItem::Kind::preset;
            item.itemId = itemId;
            item.text = child->getStringAttribute("preset_name");
            if (item.text.isEmpty())
                item.text = unnamedPresetText;
            item.uid = child->getStringAttribute("uid");
            // Copied here first, because the same item is moved into the menu afterwards.
            comboItems.push_back(item);
            if (menu != nullptr)
                menu->push_back(std::move(item));
            continue;
        }

        if (! PresetFolderScanner::isFolder(*child) || child->getNumChildElements() == 0)
            continue;

        const auto name = PresetFolderScanner::folderName(*child);
        if (name.isNotEmpty())
        {
            PresetMenuItem header;
            header.kind = PresetMenuItem::Kind::sectionHeader;
            header.text = name;
            comboItems.push_back(std::move(header));
        }

        if (menu == nullptr)
        {
            fillPresetMenus(*child, nullptr);
        }
        else if (! PresetFolderScanner::isUserFolderName(name))
        {
            PresetMenuItem subMenu;
            subMenu.kind = PresetMenuItem::Kind::subMenu;
            subMenu.text = name;
            fillPresetMenus(*child, &subMenu.subItems);
            // A folder may contain nothing but empty folders. Its submenu is then dropped instead
            // of opening with no choices.
            const bool holdsItems = std::any_of(subMenu.subItems.begin(), subMenu.subItems.end(),
                [](const auto& item) { return item.kind != PresetMenuItem::Kind::separator; });
            if (holdsItems)
                menu->push_back(std::move(subMenu));
        }
        else
        {
            // The user's presets appear directly in the menu, after one separator.
            if (! menu->empty() && menu->back().kind != PresetMenuItem::Kind::separator)
            {
                PresetMenuItem separator;
                separator.kind = PresetMenuItem::Kind::separator;
                menu->push_back(std::move(separator));
            }
            fillPresetMenus(*child, menu);
        }
    }
}

void PluginPresetManager::indexUids(juce::XmlElement& element)
{
    for (auto* child : element.getChildIterator())
    {
        // On a duplicate uid try_emplace keeps the first entry in tree order. The default preset
        // is added before the scan, so a scanned file with the same uid cannot displace it from
        // the index.
        if (child->hasAttribute("uid"))
            entriesByUid.try_emplace(child->getStringAttribute("uid"), child);
        else
            indexUids(*child);
    }
}

juce::XmlElement* PluginPresetManager::findEntryWithUid(const juce::String& uid) const
{
    if (uid.isEmpty())
        return nullptr;
    const auto found = entriesByUid.find(uid);
    return found != entriesByUid.end() ? found->second : nullptr;
}

void PluginPresetManager::fillInfo(const juce::XmlElement& entry, PresetInfo& info)
{
    info = PresetInfo::fromEntry(entry);
    // Only the current preset can be modified. The uid test comes first, so parameters are not
    // compared for any other entry.
    info.modified = info.uid == processor.getCurrentPresetUid() && ! processor.parametersMatchXml(entry);
}

bool PluginPresetManager::findPresetByUid(const juce::String& uid, PresetInfo& info, const juce::XmlElement* folder)
{
    if (uid.isEmpty())
        return false;
    // The whole tree is answered from the index; a search limited to one folder has to walk it, as
    // the index does not record folders.
    const auto* entry
        = folder == nullptr ? findEntryWithUid(uid) : findEntry(*folder, "uid", [&uid](const auto& candidate) {
              return candidate.getStringAttribute("uid") == uid;
          });
    if (entry == nullptr)
        return false;
    fillInfo(*entry, info);
    return true;
}

bool PluginPresetManager::findPresetByItemId(int itemId, PresetInfo& info, const juce::XmlElement* folder)
{
    // presetCount is also the highest item number, so anything outside 1 to presetCount is refused
    // without a walk.
    if (itemId < 1 || itemId > presetCount)
        return false;
    const auto* entry = findEntry(folder != nullptr ? *folder : *tree, "itemId",
        [itemId](const juce::XmlElement& candidate) { return candidate.getIntAttribute("itemId") == itemId; });
    if (entry == nullptr)
        return false;
    fillInfo(*entry, info);
    return true;
}

bool PluginPresetManager::findPresetByFile(
    const juce::String& fullPath, PresetInfo& info, const juce::XmlElement* folder)
{
    // The file must still exist: an entry whose file was deleted after the last scan stays in the
    // tree but is not found here.
    if (fullPath.isEmpty() || ! juce::File::isAbsolutePath(fullPath) || ! juce::File(fullPath).existsAsFile())
        return false;
    // Paths compare without letter case, but where the file system tells "Lead" from "lead" the
    // entry of the exact path is the one meant.
    const auto& start = folder != nullptr ? *folder : *tree;
    const auto* entry = findEntry(start, "preset_file", [&fullPath](const juce::XmlElement& candidate) {
        return candidate.getStringAttribute("preset_file") == fullPath;
    });
    if (entry == nullptr)
        entry = findEntry(start, "preset_file", [&fullPath](const juce::XmlElement& candidate) {
            return candidate.getStringAttribute("preset_file").equalsIgnoreCase(fullPath);
        });
    if (entry == nullptr)
        return false;
    fillInfo(*entry, info);
    return true;
}

bool PluginPresetManager::loadPresetByItemId(int itemId, const juce::XmlElement* folder)
{
    if (itemId < 1 || itemId > presetCount)
        return false;
    const auto* entry = findEntry(folder != nullptr ? *folder : *tree, "itemId",
        [itemId](const juce::XmlElement& candidate) { return candidate.getIntAttribute("itemId") == itemId; });
    if (entry == nullptr)
        return false;

    // A file that did not parse has no values: loading it would keep the current values under
    // its name.
    if (isUnreadable(itemId))
    {
        tell(readErrorText(juce::File(entry->getStringAttribute("preset_file"))));
        return false;
    }

    // Item 1 is read from the processor's default state and not from its entry, whose values
    // setCurrentPreset may have overwritten.
    const auto* source = itemId == 1 ? processor.getDefaultStateXml() : entry;
    processor.readParametersFromXml(juce::XmlElement(*source));
    // Comes after the values are read in, because it may write the processor's values back into
    // the entry.
    setCurrentPreset(itemId == 1 ? juce::String(defaultPresetUid) : entry->getStringAttribute("uid"));
    return true;
}

void PluginPresetManager::setCurrentPreset(const juce::String& uid)
{
    if (uid != processor.getCurrentPresetUid())
    {
        processor.setCurrentPresetUid(uid);
    }
    else if (auto* entry = findEntryWithUid(uid))
    {
        // The entry takes the processor's values, so a file that lacked parameters or held values
        // that the parameters round to their steps shows no "*" right after loading.
        processor.writeParametersToXml(*entry);
    }

    processor.flushParameterState();
    // Both notices are delivered later on the message thread, so a caller that needs the new
    // selection shown at once has to set it itself, as choose does.
    markForRefresh();
    sendChangeMessage();
}

void PluginPresetManager::choose(int itemId)
{
    // A failed load leaves the old selection in place.
    if (! loadPresetByItemId(itemId))
        return;
    selectedItemId = itemId;
    notifyDisplayChanged();
}

void PluginPresetManager::chooseUid(const juce::String& uid)
{
    PresetInfo info;
    if (findPresetByUid(uid, info))
        choose(info.itemId);
}

void PluginPresetManager::selectPreset(int itemId)
{
    if (itemId < 1 || itemId > presetCount)
        return;

    PresetInfo current;
    const bool hasCurrent = findPresetByUid(processor.getCurrentPresetUid(), current);
    // Without dialogs nobody can be asked, so the switch goes ahead and the changes are dropped.
    // Otherwise this call ends here and the answer carries the switch on. Changes to a preset that
    // is not the user's, such as the default one, are offered as a new preset.
    if (hasCurrent && current.modified && dialogs != nullptr)
    {
        askAboutChanges(itemId, ! current.isUser);
        return;
    }

    // The current, unchanged preset is loaded already.
    if (hasCurrent && ! current.modified && current.itemId == itemId && selectedItemId == itemId)
        return;

    choose(itemId);
}

void PluginPresetManager::selectPresetFromMenu(const PresetMenu& shownMenu, int result)
{
    if (result <= 0)
        return;
    // The number is resolved in the menu that was shown, then carried over by uid, because a
    // rescan while the menu was open may have turned item 5 into item 6. The toolbar row has no
    // uid and so selects nothing.
    const auto* item = findMenuItem(shownMenu, result);
    PresetInfo info;
    if (item != nullptr && findPresetByUid(item->uid, info))
        selectPreset(info.itemId);
}

void PluginPresetManager::askAboutChanges(int targetItemId, bool asNew)
{
    auto* questions = dialogs.get();
    if (questions == nullptr)
        return;

    // Remembered by uid: saving as a new preset rescans, which renumbers the items.
    PresetInfo target;
    // If the target is not found the uid stays empty, and chooseUid later does nothing with it.
    const auto targetUid = findPresetByItemId(targetItemId, target) ? target.uid : juce::String();
    const juce::String question
        = asNew ? "Do you want to save changes as a new preset?" : "Do you want to save changes?";

    juce::WeakReference<PluginPresetManager> weakThis(this);
    questions->askToSaveChanges(question, [weakThis, targetUid, asNew](PresetDialogs::SaveChangesAnswer answer) {
        // Posted, so the answer is handled after the dialog's callback has returned. The manager
        // may be destroyed before the answer or before the posted call, hence the weak pointer is
        // resolved only inside.
        juce::MessageManager::callAsync([weakThis, targetUid, asNew, answer] {
            if (auto* manager = weakThis.get())
                manager->answerAboutChanges(answer, targetUid, asNew);
        });
    });
}

void PluginPresetManager::answerAboutChanges(
    PresetDialogs::SaveChangesAnswer answer, const juce::String& targetUid, bool asNew)
{
    switch (answer)
    {
        case PresetDialogs::SaveChangesAnswer::okay:
            // Saving as a new preset does not switch here. The continuation does so after a
            // positive result, and without a target there is none.
            if (asNew)
                showSavePresetAsDialog(
                    targetUid.isNotEmpty() ? std::make_unique<SaveAsContinuation>(*this, targetUid) : nullptr);
            // A failed save has told its error and keeps the changes: nothing switches.
            else if (saveCurrentPreset())
                chooseUid(targetUid);
            break;

        // Goes to chooseUid and not to selectPreset, which would find the changes still there and
        // ask again.
        case PresetDialogs::SaveChangesAnswer::dontSave: chooseUid(targetUid); break;

        case PresetDialogs::SaveChangesAnswer::cancel: break;
    }
}

void PluginPresetManager::selectPreviousPreset()
{
    PresetInfo current;
    // Numbers run on across folders, so stepping passes from one folder into the next. It ends at
    // item 1 without wrapping round, and selectPreset still asks about unsaved changes.
    if (findPresetByUid(processor.getCurrentPresetUid(), current) && current.itemId > 1)
        selectPreset(current.itemId - 1);
}

void PluginPresetManager::selectNextPreset()
{
    PresetInfo current;
    // With presetCount at 4, item 3 leads to 4 and item 4 leads nowhere.
    if (findPresetByUid(processor.getCurrentPresetUid(), current) && current.itemId < presetCount)
        selectPreset(current.itemId + 1);
}

void PluginPresetManager::resetToDefaults()
{
    // Takes the ordinary route: changes are asked about first, and a default preset already shown
    // unchanged is not loaded again.
    selectPreset(1);
}

bool PluginPresetManager::hasPreviousPreset()
{
    PresetInfo current;
    // The same condition as in selectPreviousPreset; the two must change together, or the answer
    // no longer tells whether a step is possible.
    return findPresetByUid(processor.getCurrentPresetUid(), current) && current.itemId > 1;
}

bool PluginPresetManager::hasNextPreset()
{
    PresetInfo current;
    return findPresetByUid(processor.getCurrentPresetUid(), current) && current.itemId < presetCount;
}

bool PluginPresetManager::isCurrentPresetModified()
{
    PresetInfo current;
    // Compares afresh, whereas modifiedMark holds the state of the last refresh.
    return findPresetByUid(processor.getCurrentPresetUid(), current) && current.modified;
}

bool PluginPresetManager::isCurrentPresetUser()
{
    PresetInfo current;
    return findPresetByUid(processor.getCurrentPresetUid(), current) && current.isUser;
}

juce::File PluginPresetManager::getPresetFolder()
{
    // The result is not passed on, so callers may receive an invalid File or a folder that could
    // not be created.
    ensurePresetFolder();
    return presetRootFolder;
}

bool PluginPresetManager::openPresetFolder()
{
    if (! hasPresetRootFolder())
    {
        tell(noPresetFolderText());
        return false;
    }
    ensurePresetFolder();
    // Tests the folder again, as creating it may have failed; the desktop is then not called.
    return presetRootFolder.isDirectory() && obx::platform::openWithDesktop(presetRootFolder.getFullPathName());
}

juce::String PluginPresetManager::getSelectedItemText() const
{
    const auto* item = findMenuItem(comboItems, selectedItemId);
    return item != nullptr ? item->text : juce::String();
}

void PluginPresetManager::markForRefresh()
{
    // Stored before the update is requested, so the handler cannot run and miss it. JUCE may
    // report parameter changes from the audio thread, hence only a flag is set here, and many
    // changes before the handler runs cost one comparison.
    refreshPending.store(true, std::memory_order_release);
    requestAsyncUpdate();
}

void PluginPresetManager::handleAsyncUpdate()
{
    // Cleared before the refresh: a change arriving during it sets the flag again and gets a
    // refresh of its own.
    if (refreshPending.exchange(false, std::memory_order_acq_rel))
        refresh();
}

void PluginPresetManager::updateComboSelection()
{
    // Runs at once and leaves a pending flag set, so a queued refresh may still follow.
    refresh();
}

void PluginPresetManager::refresh()
{
    PresetInfo current;
    if (findPresetByUid(processor.getCurrentPresetUid(), current) && current.itemId > 0)
    {
        selectedItemId = current.itemId;
        modifiedMark = current.modified;
    }
    else
    {
        // The current preset is in no entry (a restored state from elsewhere): nothing is shown
        // as selected rather than the preset that was current before.
        selectedItemId = 0;
        modifiedMark = false;
    }
    notifyDisplayChanged();
}

void PluginPresetManager::notifyDisplayChanged()
{
    if (auto* listView = view.get())
        listView->presetDisplayChanged();
}

void PluginPresetManager::parameterValueChanged(int, float)
{
    // The arguments are not needed, because the refresh compares the whole parameter state. Moving
    // a value back to the stored one therefore removes the mark again.
    markForRefresh();
}

void PluginPresetManager::parameterGestureChanged(int, bool)
{
    markForRefresh();
}

void PluginPresetManager::parameterChanged(const juce::String&, float)
{
    markForRefresh();
}

void PluginPresetManager::actionListenerCallback(const juce::String& message)
{
    if (message != "ABSC")
        return;
    PresetInfo current;
    // Corrects only the selected number and tells the view only if it differs. The modified mark,
    // and a uid without an entry, are left to refresh.
    if (findPresetByUid(processor.getCurrentPresetUid(), current) && current.itemId > 0
        && current.itemId != selectedItemId)
    {
        selectedItemId = current.itemId;
        notifyDisplayChanged();
    }
}

void PluginPresetManager::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    if (source == &processor.getUndoManager())
        markForRefresh();
}

void PluginPresetManager::tell(const juce::String& text)
{
    // Without dialogs the text is dropped, so callers must also report failure through their
    // result.
    if (auto* messages = dialogs.get())
        messages->showMessage(text);
}

void PluginPresetManager::reportWriteError(const juce::File& file)
{
    if (auto* messages = dialogs.get())
        messages->showWriteError(writeErrorText(file));
}

juce::String PluginPresetManager::writeErrorText(const juce::File& file)
{
    return "Unable to write file '" + file.getFileName() + "'";
}

juce::String PluginPresetManager::deleteErrorText(const juce::File& file)
{
    return "Unable to delete file '" + file.getFileName() + "'";
}

juce::String PluginPresetManager::readErrorText(const juce::File& file)
{
    return "Unable to read file '" + file.getFileName() + "'";
}

juce::String PluginPresetManager::importErrorText(const juce::StringArray& paths)
{
    juce::StringArray names;
    // Just the part after the last "/" is shown, and a path without one is kept whole. "/a/x" and
    // "/b/y" give "Unable to import files 'x', 'y'".
    for (const auto& path : paths)
        names.add("'" + path.fromLastOccurrenceOf("/", false, false) + "'");
    return (paths.size() == 1 ? "Unable to import file " : "Unable to import files ") + names.joinIntoString(", ");
}

juce::String PluginPresetManager::noPresetFolderText()
{
    return "Presets cannot be written: there is no Documents folder to keep them in.";
}
}
