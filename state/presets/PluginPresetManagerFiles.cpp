/*
 * Writes, imports and deletes preset files, and picks the names, paths and uids they get. Current
 * parameter values become an XML element in buildPresetXml; new files then go through
 * writePresetFile, which refuses an existing path, while saving the current preset replaces its
 * own file. Free names and uids are judged against the tree of the last scan, so saving under a
 * new name, importing and deleting rescan after changing files, and an import also lists what it
 * has written so far. Dialog answers arrive in callbacks, which post the real work to the message
 * thread behind a weak reference.
 */
#include "state/presets/PluginPresetManager.h"

#include <cmath>
#include <functional>
#include <set>

#include "platform/AtomicFile.h"
#include "processor/PluginProcessor.h"
#include "state/PresetFiles.h"
#include "state/UserLocations.h"
#include "state/presets/ScopedWaitCursor.h"

namespace cmn
{
namespace
{
// Dropped files larger than this are no presets of ours.
constexpr juce::int64 maxImportedFileSize = 1024 * 1024;

// From the last "." of the file name, with the dot; empty when the name has none.
juce::String fileExtensionOf(const juce::String& path)
{
    // Cutting down to the file name first keeps a dot in a folder out of it: "/a.b/lead" gives an
    // empty string, "/a.b/lead.x.y" gives ".y".
    const auto name = path.fromLastOccurrenceOf("/", false, false);
    return name.containsChar('.') ? name.fromLastOccurrenceOf(".", true, false) : juce::String();
}

// The number an attribute holds, when it holds nothing but a decimal number (read the same way
// whatever the locale); "nan", "inf" and other text hold none.
std::optional<double> numberIn(const juce::String& text)
{
    const auto trimmed = text.trim();
    auto p = trimmed.getCharPointer();
    if (*p == '-' || *p == '+')
        ++p;
    // Digits before and after the point count together, so "5." and ".5" pass, while "." and a
    // lone sign fail.
    int mantissaDigits = 0;
    while (p.isDigit())
        ++p, ++mantissaDigits;
    if (*p == '.')
        for (++p; p.isDigit(); ++p)
            ++mantissaDigits;
    if (mantissaDigits == 0)
        return std::nullopt;
    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '-' || *p == '+')
            ++p;
        // An exponent needs a digit of its own: "1e" and "1e+" are no numbers.
        if (! p.isDigit())
            return std::nullopt;
        while (p.isDigit())
            ++p;
    }
    // Anything left over, as in "0.5x" or "0,5", rejects the whole text.
    if (! p.isEmpty())
        return std::nullopt;
    // Only the form was checked, not the size, so the caller still has to test that the result is
    // finite.
    return trimmed.getDoubleValue();
}

// A dropped preset as it is written: its root's attributes, without parameter values that are
// no finite number, and the others clamped to 0..1.
std::unique_ptr<juce::XmlElement> sanitisedCopy(const juce::XmlElement& root, PluginProcessor& processor)
{
    // Only the tag name and attributes are carried over; child elements and text of the dropped
    // file are left behind.
    auto copy = std::make_unique<juce::XmlElement>(root.getTagName());
    for (int i = 0; i < root.getNumAttributes(); ++i)
        copy->setAttribute(root.getAttributeName(i), root.getAttributeValue(i));

    // Going by the processor's parameters leaves other attributes, such as uid and preset_name, as
    // they were.
    for (auto* parameter : processor.getParameters())
    {
        const auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter);
        if (withId == nullptr || ! copy->hasAttribute(withId->getParameterID()))
            continue;
        const auto& id = withId->getParameterID();
        // "0.25" keeps its text, "1.7" becomes 1, "-0.2" becomes 0, and "nan" loses its attribute.
        const auto value = numberIn(copy->getStringAttribute(id));
        if (! value || ! std::isfinite(*value))
            copy->removeAttribute(id);
        else if (*value < 0.0 || *value > 1.0)
            copy->setAttribute(id, juce::jlimit(0.0, 1.0, *value));
    }
    return copy;
}

juce::String randomPresetUid()
{
    return "{" + juce::Uuid().toDashedString().toUpperCase() + "}";
}

bool readWholeFile(const juce::File& file, juce::String& text)
{
    juce::FileInputStream stream(file);
    if (! stream.openedOk())
        return false;
    text = stream.readEntireStreamAsString();
    // The status is tested after reading as well, since a stream that opened can still fail part
    // way; text has been overwritten by then.
    return stream.getStatus().wasOk();
}
}

// The parameters go in first, so uid and preset_name win over an attribute of the same name. An
// empty uid or name leaves its attribute out, and is_user is up to the caller.
std::unique_ptr<juce::XmlElement> PluginPresetManager::buildPresetXml(const juce::String& uid, const juce::String& name)
{
    auto xml = std::make_unique<juce::XmlElement>(cleanNameForPath(productFileName));
    processor.writeParametersToXml(*xml);
    if (uid.isNotEmpty())
        xml->setAttribute("uid", uid);
    if (name.isNotEmpty())
        xml->setAttribute("preset_name", name);
    return xml;
}

std::unique_ptr<juce::XmlElement> PluginPresetManager::createPresetXml(
    const juce::String& uid, const juce::String& name)
{
    return buildPresetXml(uid, name);
}

// The tests run from left to right, so a refused path creates no folders. With quiet set only the
// message is dropped; the result still tells the caller.
bool PluginPresetManager::writePresetFile(const juce::XmlElement& xml, const juce::File& file, bool quiet)
{
    // Every writer here picks a free name, so a file that exists is never replaced: the
    // question that would allow it cannot be asked without a modal loop.
    const bool written = file.getFullPathName().isNotEmpty() && ! file.exists()
                         && file.getParentDirectory().createDirectory().wasOk()
                         && obx::platform::replaceFileAtomically(file, xml.toString());
    if (! written && ! quiet)
        reportWriteError(file);
    return written;
}

// Writes the current values over the preset's own file under the same uid and name, which is why
// it bypasses writePresetFile. An entry without a file, such as the built-in default, gives false
// without a message.
bool PluginPresetManager::saveCurrentPreset()
{
    const ScopedWaitCursor busy;

    if (! hasPresetRootFolder())
    {
        tell(noPresetFolderText());
        return false;
    }

    PresetInfo current;
    if (! findPresetByUid(processor.getCurrentPresetUid(), current) || current.presetFile == juce::File())
        return false;

    auto xml = buildPresetXml(current.uid, current.presetName);
    xml->setAttribute("is_user", "1");

    // Replaced in one step: a failed write leaves the old file as it was.
    if (! obx::platform::replaceFileAtomically(current.presetFile, xml->toString()))
    {
        reportWriteError(current.presetFile);
        return false;
    }

    setCurrentPreset(current.uid);
    return true;
}

void PluginPresetManager::showSavePresetAsDialog(std::unique_ptr<SaveAsContinuation> continuation)
{
    auto* questions = dialogs.get();
    if (questions == nullptr)
        return;
    if (! hasPresetRootFolder())
    {
        tell(noPresetFolderText());
        return;
    }

    // The current preset's name is normally taken by its own entry, so "Lead" is offered as
    // "Lead(1)".
    PresetInfo current;
    const auto name = makeUniqueName(
        findPresetByUid(processor.getCurrentPresetUid(), current) ? current.presetName : juce::String("My preset"));

    juce::WeakReference<PluginPresetManager> weakThis(this);
    // Shared because the lambda given to callAsync must be copyable, which a captured unique_ptr
    // would prevent.
    std::shared_ptr<SaveAsContinuation> then(std::move(continuation));
    questions->askForPresetName(name, [weakThis, then](std::optional<juce::String> answer) {
        if (! answer)
            return;
        // Saving waits for a later message, after the dialog's callback has returned. The manager
        // may be gone by then, hence the weak reference.
        juce::MessageManager::callAsync([weakThis, then, name = *answer] {
            auto* manager = weakThis.get();
            // Only a saved preset may lead on: after a failure the changes are still unsaved.
            if (manager != nullptr && manager->savePresetAs(name) && then != nullptr)
                then->run(1);
        });
    });
}

// Splits a typed name into folder and preset name: "Bass/Deep/Sub 1" gives the folder Bass/Deep
// inside the user folder and the presetName "Sub 1". Nothing is created on disk here.
std::optional<juce::File> PluginPresetManager::saveAsTarget(const juce::String& name, juce::String& presetName)
{
    juce::StringArray tokens;
    tokens.addTokens(name.trim().replaceCharacter('\\', '/'), "/", "'");
    // Blank parts vanish, so "Bass//Sub" equals "Bass/Sub", and "Bass/" is a preset called "Bass"
    // directly in the user folder.
    tokens.removeEmptyStrings(true);
    presetName = tokens.isEmpty() ? juce::String() : tokens[tokens.size() - 1];

    // The other tokens name sub-folders, which must stay inside "User": each is made a legal
    // file name, and the ones that would name the same or the parent folder are dropped.
    const auto userFolder = presetRootFolder.getChildFile(userPresetFolderName);
    auto folder = userFolder;
    for (int i = 0; i < tokens.size() - 1; ++i)
    {
        const auto part = juce::File::createLegalFileName(tokens[i]);
        const auto trimmed = part.trim();
        if (trimmed.isEmpty() || trimmed == "." || trimmed == "..")
            continue;
        folder = folder.getChildFile(part);
    }
    // Checks the resolved path as a whole, whatever the single parts looked like; outside the user
    // folder there is no target and savePresetAs returns false.
    if (folder != userFolder && ! folder.isAChildOf(userFolder))
        return std::nullopt;
    return folder;
}

bool PluginPresetManager::savePresetAs(const juce::String& name)
{
    if (! hasPresetRootFolder())
    {
        tell(noPresetFolderText());
        return false;
    }

    juce::String presetName;
    const auto folder = saveAsTarget(name, presetName);
    if (! folder)
        return false;

    // A file name in use gets a number in brackets, while preset_name stays as typed, so the two
    // can differ.
    const auto file
        = folder->getNonexistentChildFile(juce::File::createLegalFileName(presetName), presetExtension, true);
    if (! folder->createDirectory().wasOk())
    {
        reportWriteError(file);
        return false;
    }

    // The uid is derived from the full path, so the free file must be settled first.
    const auto uid = makePresetUid(file.getFullPathName());
    auto xml = buildPresetXml(uid, presetName);
    xml->setAttribute("is_user", "1");
    if (! writePresetFile(*xml, file, false))
        return false;

    setCurrentPreset(uid);
    // Until this scan the tree does not hold the new file; item ids obtained earlier are stale
    // afterwards.
    rescan();
    return true;
}

// One matching extension is enough, in upper or lower case; the files themselves are not opened.
bool PluginPresetManager::isPresetFileList(const juce::StringArray& paths) const
{
    for (const auto& path : paths)
        if (fileExtensionOf(path).equalsIgnoreCase(presetExtension))
            return true;
    return false;
}

// The tree knows only the last scan, so uids written since then must come in through alsoTaken.
bool PluginPresetManager::isUidTaken(const juce::String& uid, const juce::StringArray& alsoTaken) const
{
    return findEntryWithUid(uid) != nullptr || alsoTaken.contains(uid);
}

// Handles the files one by one: a failure puts that path in leftOut and the rest go on, with files
// already written staying in place. Paths with another extension are ignored and not reported.
juce::StringArray PluginPresetManager::importPresetFiles(const juce::StringArray& paths)
{
    juce::StringArray presetPaths;
    for (const auto& path : paths)
        if (fileExtensionOf(path).equalsIgnoreCase(presetExtension))
            presetPaths.add(path);
    if (presetPaths.isEmpty())
        return {};

    if (! hasPresetRootFolder())
    {
        tell(noPresetFolderText());
        return presetPaths;
    }

    const auto userFolder = presetRootFolder.getChildFile(userPresetFolderName);
    juce::StringArray leftOut, writtenUids, writtenNames;
    juce::String lastWritten;

    for (const auto& path : presetPaths)
    {
        // A relative path becomes an empty File, which fails the existence test below and is left
        // out.
        const juce::File file(juce::File::isAbsolutePath(path) ? path : juce::String());
        juce::String text;
        std::unique_ptr<juce::XmlElement> root;
        // The size is tested before reading, so an oversized file is never loaded; exactly 1048576
        // bytes still passes.
        if (file.existsAsFile() && file.getSize() <= maxImportedFileSize && readWholeFile(file, text))
            root = juce::parseXML(text);
        if (root == nullptr)
        {
            leftOut.add(path);
            continue;
        }

        auto element = sanitisedCopy(*root, processor);
        // No rescan happens inside the loop, so writtenNames keeps two dropped files called "Lead"
        // apart: the second becomes "Lead(1)".
        const auto name = makeUniqueName(
            element->hasAttribute("preset_name") ? element->getStringAttribute("preset_name") : "dropped_preset",
            writtenNames);
        element->setAttribute("preset_name", name);

        const auto target
            = userFolder.getNonexistentChildFile(juce::File::createLegalFileName(name), presetExtension, true);

        // A uid that is in use takes the uid of the new path; when that one is in use too, a
        // fresh random one. A missing uid stays missing: the scan gives the file its path's uid.
        auto uid = element->getStringAttribute("uid");
        if (uid.isNotEmpty() && isUidTaken(uid, writtenUids))
        {
            uid = makePresetUid(target.getFullPathName());
            while (isUidTaken(uid, writtenUids))
                uid = randomPresetUid();
            element->setAttribute("uid", uid);
        }

        // Quiet, because failures are gathered into one message after the loop.
        if (! writePresetFile(*element, target, true))
        {
            leftOut.add(path);
            continue;
        }
        lastWritten = target.getFullPathName();
        // Recorded only after a successful write, so a failed file reserves neither uid nor name.
        writtenUids.add(uid);
        writtenNames.add(name);
    }

    if (! leftOut.isEmpty())
        tell(importErrorText(leftOut));

    if (lastWritten.isNotEmpty() && juce::File(lastWritten).existsAsFile())
    {
        // The item id needed for the selection exists only after this scan, so the file is looked
        // up by path afterwards.
        rescan();
        PresetInfo written;
        if (findPresetByFile(lastWritten, written))
            selectPreset(written.itemId);
    }
    return leftOut;
}

void PluginPresetManager::deleteCurrentPreset()
{
    auto* questions = dialogs.get();
    if (questions == nullptr)
        return;

    PresetInfo current;
    if (! findPresetByUid(processor.getCurrentPresetUid(), current))
        return;

    const auto question = current.presetName.isNotEmpty() ? "Do you want to delete preset '" + current.presetName + "'?"
                                                          : juce::String("Do you want to delete preset?");
    juce::WeakReference<PluginPresetManager> weakThis(this);
    // Captures the uid and not the item id, since a rescan while the question is open would
    // renumber the items.
    questions->askToDeletePreset(question, [weakThis, uid = current.uid](bool okay) {
        if (! okay)
            return;
        juce::MessageManager::callAsync([weakThis, uid] {
            if (auto* manager = weakThis.get())
                manager->deletePresetByUid(uid);
        });
    });
}

bool PluginPresetManager::deletePresetByUid(const juce::String& uid)
{
    PresetInfo preset;
    if (! findPresetByUid(uid, preset) || ! preset.isUser)
        return false;

    // Loads the next item, or the previous one for the last: with presetCount 5, item 3 leads to 4
    // and item 5 also to 4. This comes before the rescan, while the item ids still match, and the
    // neighbour stays loaded if deleting fails.
    loadPresetByItemId(preset.itemId < presetCount ? preset.itemId + 1 : preset.itemId - 1);

    // A file that is already gone counts as deleted.
    if (! preset.presetFile.deleteFile())
    {
        tell(deleteErrorText(preset.presetFile));
        return false;
    }
    rescan();
    return true;
}

juce::String PluginPresetManager::makeUniqueName(const juce::String& name) const
{
    return makeUniqueName(name, {});
}

// Compares names without regard to case and returns a free one unchanged. The tree must exist, as
// it is dereferenced unchecked.
juce::String PluginPresetManager::makeUniqueName(const juce::String& name, const juce::StringArray& alsoTaken) const
{
    // Every "preset_name" in the tree, the default entry's "default" included.
    std::set<juce::String> taken;
    // An element without preset_name is treated as a folder and searched in turn; the
    // std::function lets the lambda call itself.
    std::function<void(const juce::XmlElement&)> collect = [&](const juce::XmlElement& element) {
        for (const auto* child : element.getChildIterator())
        {
            if (child->hasAttribute("preset_name"))
                taken.insert(child->getStringAttribute("preset_name").toLowerCase());
            else
                collect(*child);
        }
    };
    collect(*tree);
    for (const auto& other : alsoTaken)
        taken.insert(other.toLowerCase());
    const auto isTaken = [&taken](const juce::String& candidate) { return taken.count(candidate.toLowerCase()) > 0; };

    const auto wanted = name.isEmpty() ? juce::String("My Preset") : name;
    if (! isTaken(wanted))
        return wanted;

    // "Name (7)" continues from 8; anything else starts at 1.
    auto base = wanted;
    juce::int64 number = 0;
    const auto trimmed = wanted.trim();
    const auto open = trimmed.lastIndexOfChar('(');
    const auto close = trimmed.lastIndexOfChar(')');
    // With open > 0 some text must precede the bracket, so a taken "(7)" becomes "(7)(1)".
    if (trimmed.endsWithChar(')') && open > 0 && open < close)
    {
        const auto digits = trimmed.substring(open + 1, close);
        // Too many digits to count on from are kept as text.
        if (digits.containsOnly("0123456789") && digits.length() <= 15)
        {
            // The index of the trimmed text is added so that leading spaces survive. The space
            // before the bracket stays in the base too, turning "Name (7)" into "Name (8)".
            base = wanted.substring(0, wanted.indexOf(trimmed) + open);
            number = digits.getLargeIntValue();
        }
    }

    juce::String candidate;
    // Counts up past taken numbers: with "Lead(7)" and "Lead(8)" in use, "Lead(7)" ends at
    // "Lead(9)". The set of taken names is finite, so a free one turns up.
    do
        candidate = base + "(" + juce::String(++number) + ")";
    while (isTaken(candidate));
    return candidate;
}
}
