/*
 * Holds the settings in one ValueTree and mirrors it to an XML file, with a backup and a place for
 * damaged files. initialise loads the document, completes it with defaults and themes, saves it
 * and only then listens to the tree, so its own set-up work requests no further save. Later
 * changes arrive in the valueTree callbacks and go through changed, which asks the saver to write
 * the file from the message loop. reload works the other way, from file to tree, and uses
 * changePending and reloading to tell its own edits from those made elsewhere.
 */
#include "state/SettingsFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "theme/ThemeColours.h"
#include "platform/AtomicFile.h"
#include "state/UserLocations.h"

namespace cmn
{
namespace
{
// isValidDocument expects these children in this order, so reordering the list would make it
// reject files already written.
const char* const requiredChildren[] = { "RecentPaths", "Colours", "ActiveThemes" };

struct StyleKey
{
    const char* name;
    const char* customThemeValue;
};

// Style keys every theme carries, with the value a theme that is not built in gets when it lacks one.
const StyleKey styleKeys[] = {
    { "straight_connections", "0" },
    { "connection_style", "1" },
    { "square_iolets", "0" },
    { "square_object_corners", "0" },
    { "object_flag_outlined", "0" },
    { "iolet_spacing_edge", "0" },
    { "highlight_syntax", "1" },
};

// Null for a missing file and for text that does not parse, so callers treat both alike.
std::unique_ptr<juce::XmlElement> readXml(const juce::File& source)
{
    if (! source.existsAsFile())
        return nullptr;
    return juce::parseXML(source.loadFileAsString());
}

juce::String withCrLfLineEnds(const juce::String& text)
{
    // Existing CRLF pairs are reduced to LF first; otherwise they would end up with two carriage
    // returns.
    return text.replace("\r\n", "\n").replace("\n", "\r\n");
}

bool isPlainFile(const juce::File& candidate)
{
    return candidate.existsAsFile();
}
}

std::shared_ptr<SettingsFile> SettingsFile::getSharedInstance()
{
    // Covers the look-up and the creation together, so two threads cannot each create an instance.
    static juce::SpinLock holderLock;
    // Held weakly: the instance lives as long as some caller keeps it, and the first request after
    // that loads the file anew.
    static std::weak_ptr<SettingsFile> holder;

    const juce::SpinLock::ScopedLockType scopedLock(holderLock);
    if (auto live = holder.lock())
        return live;

    auto created = std::make_shared<SettingsFile>();
    holder = created;
    return created;
}

SettingsFile::SettingsFile() : SettingsFile(settingsFileLocation())
{}

SettingsFile::SettingsFile(const juce::File& settingsFile) : file(settingsFile)
{
    initialise();
}

SettingsFile::~SettingsFile()
{
    // Pending saves are dropped: the document is written after each change, not at exit.
    root.removeListener(this);
    saver.cancelPendingUpdate();
}

void SettingsFile::initialise()
{
    if (initialised)
        return;
    // Set before the work begins, because applyGlobalScale calls getFloat, which calls initialise
    // again and would otherwise recurse.
    initialised = true;

    // The order matters: mergeThemes reads the theme_name that applyDefaults supplies and the
    // children that the loop adds.
    load();
    applyDefaults();
    for (const auto* name : requiredChildren)
        if (! root.getChildWithName(name).isValid())
            root.appendChild(juce::ValueTree(name), nullptr);
    mergeThemes();
    applyGlobalScale();

    if (file != juce::File())
        save();

    root.addListener(this);
}

void SettingsFile::load()
{
    if (file == juce::File())
    {
        loadOutcome = LoadOutcome::notLoaded;
        return;
    }

    if (file.exists())
    {
        // A directory at this path also exists, but it gives no XML and so takes the same route as
        // a damaged file.
        const auto xml = isPlainFile(file) ? readXml(file) : nullptr;
        if (isValidDocument(xml.get()))
        {
            root = juce::ValueTree::fromXml(*xml);
            // Copied from the file's own bytes, and only once it has proved valid, so a damaged
            // file cannot replace a good backup.
            juce::MemoryBlock bytes;
            if (file.loadFileAsData(bytes))
                obx::platform::replaceFileAtomically(settingsBackupFor(file), bytes.getData(), bytes.getSize());
            loadOutcome = LoadOutcome::loaded;
            return;
        }

        // A damaged file is never overwritten in place: when it cannot be put aside, nothing is
        // written until a later load manages to.
        if (! quarantine())
            loadOutcome = LoadOutcome::damagedFileKept;

        const auto backup = settingsBackupFor(file);
        const auto backupXml = isPlainFile(backup) ? readXml(backup) : nullptr;
        if (isValidDocument(backupXml.get()))
        {
            root = juce::ValueTree::fromXml(*backupXml);
            // The backup's values are used in either case, but damagedFileKept has to survive
            // because save refuses to write while it is set.
            if (loadOutcome != LoadOutcome::damagedFileKept)
                loadOutcome = LoadOutcome::restoredFromBackup;
            return;
        }

        if (loadOutcome != LoadOutcome::damagedFileKept)
        {
            // After a move the path is free and gets an empty file. After a copy the damaged file
            // is still there, and the save in initialise replaces it.
            file.create();
            loadOutcome = LoadOutcome::startedEmpty;
        }
        return;
    }

    file.create();
    loadOutcome = LoadOutcome::newFile;
}

bool SettingsFile::quarantine()
{
    // Keep the damaged file for whoever wants to look at it.
    const auto target = quarantineTargetFor(file);
    // A copy is enough when the file cannot be moved, since the original may then be replaced.
    return file.moveFileTo(target) || file.copyFileTo(target);
}

bool SettingsFile::isValidDocument(const juce::XmlElement* xml)
{
    if (xml == nullptr || ! xml->hasTagName("GlobalSettings"))
        return false;

    int found = 0;
    // found counts the matches and is also the index of the next name expected. RecentPaths,
    // AdvState, Colours, ActiveThemes passes; a document that starts with Colours fails at once.
    // The count is tested before the name, so a fourth child cannot read past the array.
    for (const auto* child : xml->getChildIterator())
    {
        if (child->hasTagName("AdvState"))
            continue;
        if (found >= 3 || ! child->hasTagName(requiredChildren[found]))
            return false;
        ++found;
    }
    return found == 3;
}

void SettingsFile::applyDefaults()
{
    const std::pair<const char*, juce::var> defaults[] = {
        { "view_mode", 0 },
        { "view_scale", 1.0 },
        { "theme_name", "Default" },
        { "default_font", "Inter" },
        { "show_all_audio_device_rates", true },
    };
    // An empty text counts as missing, so a blank view_mode becomes 0, while a stored "0" or "2"
    // stays.
    for (const auto& [name, value] : defaults)
        if (! root.hasProperty(name) || root.getProperty(name).toString().isEmpty())
            root.setProperty(name, value, nullptr);
}

void SettingsFile::mergeThemes()
{
    auto active = root.getChildWithName("ActiveThemes");
    if (! active.hasProperty("first"))
        active.setProperty("first", "Default", nullptr);
    if (! active.hasProperty("second"))
        active.setProperty("second", "Dark", nullptr);

    const auto first = active.getProperty("first").toString();
    const auto second = active.getProperty("second").toString();
    const auto themeName = root.getProperty("theme_name").toString();
    // The selected theme has to be one of the two active ones: with "Default" and "Dark" active, a
    // theme_name of "Blue" becomes "Default".
    if (themeName != first && themeName != second)
        root.setProperty("theme_name", first, nullptr);

    // This is a reference to a list that lives outside this object, so it is padded to two entries
    // and then overwritten in place.
    auto& activeNames = activeThemeNames();
    while (activeNames.size() < 2)
        activeNames.add({});
    activeNames.set(0, first);
    activeNames.set(1, second);

    const auto builtIn = createThemeTrees();
    auto colours = root.getChildWithName("Colours");
    if (colours.getNumChildren() == 0)
    {
        colours.copyPropertiesAndChildrenFrom(builtIn, nullptr);
        return;
    }

    for (const auto& builtInTheme : builtIn)
    {
        const auto name = builtInTheme.getProperty("theme_name");
        // Appended as a copy because a ValueTree can have only one parent, and the original still
        // belongs to builtIn.
        if (! colours.getChildWithProperty("theme_name", name).isValid())
            colours.appendChild(builtInTheme.createCopy(), nullptr);
    }

    for (auto theme : colours)
    {
        // Matched by name: a theme named like a built-in one is repaired from it, while others
        // gain missing style keys and keep their colours untouched.
        const auto builtInTheme = builtIn.getChildWithProperty("theme_name", theme.getProperty("theme_name"));
        if (builtInTheme.isValid())
        {
            for (const auto& entry : themeColourRows())
            {
                const auto stored = theme.getProperty(entry.idString).toString();
                // A stored "00000000" counts as missing, just like an empty text, and takes the
                // built-in value.
                if (stored.isEmpty() || stored == "00000000")
                    theme.setProperty(entry.idString, builtInTheme.getProperty(entry.idString), nullptr);
            }
            // The built-in trees define no style keys, so a missing one is added empty.
            for (const auto& key : styleKeys)
                if (! theme.hasProperty(key.name))
                    theme.setProperty(key.name, builtInTheme.getProperty(key.name), nullptr);
        }
        else
        {
            for (const auto& key : styleKeys)
                if (! theme.hasProperty(key.name))
                    theme.setProperty(key.name, key.customThemeValue, nullptr);
        }
    }
}

void SettingsFile::applyGlobalScale()
{
    // The desktop belongs to the message thread; a file value that is no usable scale is ignored.
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return;

    const auto scale = getFloat("global_scale", 1.0f);
    // NaN fails both range comparisons and would slip through them, hence the separate test for a
    // finite value.
    if (! std::isfinite(scale) || scale < 0.25f || scale > 4.0f)
        return;

    auto& desktop = juce::Desktop::getInstance();
    if (! juce::approximatelyEqual(desktop.getGlobalScaleFactor(), scale))
        desktop.setGlobalScaleFactor(scale);
}

float SettingsFile::getFloat(const juce::String& name, float defaultValue)
{
    initialise();
    // The pointer tells a missing property from a stored 0, so the default applies only to a
    // missing one. Text that is no number reads as 0.
    const auto* value = root.getPropertyPointer(name);
    return value != nullptr ? static_cast<float>(*value) : defaultValue;
}

double SettingsFile::getDouble(const juce::String& name, double defaultValue)
{
    initialise();
    const auto* value = root.getPropertyPointer(name);
    return value != nullptr ? static_cast<double>(*value) : defaultValue;
}

juce::String SettingsFile::getString(const juce::String& name)
{
    initialise();
    const auto* value = root.getPropertyPointer(name);
    return value != nullptr ? value->toString() : juce::String();
}

bool SettingsFile::getBool(const juce::String& name)
{
    initialise();
    const auto* value = root.getPropertyPointer(name);
    // File values are texts; juce::var reads "1", "true" and "yes" as true.
    return value != nullptr && static_cast<bool>(*value);
}

juce::ValueTree SettingsFile::getRoot()
{
    initialise();
    // A ValueTree refers to shared data, so a caller's edits change the live settings and are
    // saved like those made through setProperty.
    return root;
}

juce::var SettingsFile::getProperty(const juce::String& name)
{
    initialise();
    return root.getProperty(name);
}

void SettingsFile::setProperty(const juce::String& name, const juce::var& value)
{
    initialise();
    // The tree reports a change only when the value differs, so setting the same value again
    // neither notifies nor saves.
    root.setProperty(name, value, nullptr);
}

juce::ValueTree SettingsFile::getColoursTree()
{
    initialise();
    return root.getChildWithName("Colours");
}

juce::ValueTree SettingsFile::getThemeTree(const juce::String& themeName)
{
    // The returned tree is invalid when no theme has this name.
    return getColoursTree().getChildWithProperty("theme_name", themeName);
}

juce::ValueTree SettingsFile::getActiveThemesTree()
{
    initialise();
    return root.getChildWithName("ActiveThemes");
}

void SettingsFile::setRecentPath(const juce::String& key, const juce::String& path)
{
    // An empty text cannot serve as a property name.
    if (key.isEmpty())
        return;
    initialise();
    root.getChildWithName("RecentPaths").setProperty(key, path, nullptr);
}

juce::String SettingsFile::toFileText() const
{
    const auto xml = root.createXml();
    // An invalid tree gives no XML. The empty text returned here tells save to leave the file
    // alone.
    if (xml == nullptr)
        return {};
    juce::XmlElement::TextFormat format;
    format.lineWrapLength = 60;
    format.newLineChars = "\r\n";
    return withCrLfLineEnds(xml->toString(format));
}

bool SettingsFile::save()
{
    // While a damaged file still sits at this path, writing would destroy its only copy.
    if (file == juce::File() || loadOutcome == LoadOutcome::damagedFileKept)
        return false;

    const auto text = toFileText();
    if (text.isEmpty())
        return false;

    file.getParentDirectory().createDirectory();
    return obx::platform::replaceFileAtomically(file, text);
}

void SettingsFile::reload()
{
    // A change made here since the last reload wins: this call just clears the flag, and the next
    // one reads the file. After one edit and two reloads, only the second takes effect.
    if (changePending.exchange(false))
        return;

    // While this is set, changed still tells the listeners but does not set changePending, and the
    // saver does not write.
    reloading = true;
    juce::ValueTree fromFile;
    if (const auto xml = isPlainFile(file) ? readXml(file) : nullptr)
        fromFile = juce::ValueTree::fromXml(*xml);

    // Children are refilled in place, so trees that callers got from getColoursTree or
    // getActiveThemesTree stay connected. A child the file lacks keeps its content.
    for (auto child : root)
    {
        const auto source = fromFile.getChildWithName(child.getType());
        if (source.isValid())
            child.copyPropertiesAndChildrenFrom(source, nullptr);
    }

    if (fromFile.isValid())
        root.copyPropertiesFrom(fromFile, nullptr);
    else
        root.removeAllProperties(nullptr);

    // The merge asked to save what the file already holds: drop that request here, whether the
    // merge changed anything or not, so that the next change is saved.
    saver.cancelPendingUpdate();
    reloading = false;

    // Called after reloading is cleared, so a setting changed by a listener here is saved like any
    // other.
    listeners.call([](Listener& listener) { listener.settingsReloaded(); });
}

void SettingsFile::addListener(Listener* listener)
{
    if (listener == nullptr)
        return;
    const juce::ScopedLock scopedLock(lock);
    listeners.add(listener);
}

void SettingsFile::removeListener(Listener* listener)
{
    const juce::ScopedLock scopedLock(lock);
    listeners.remove(listener);
}

void SettingsFile::changed(bool notify, const juce::ValueTree& tree, const juce::Identifier& property)
{
    if (notify)
    {
        const auto name = property.toString();
        // Read back from the tree, so a removed property reaches the listeners as a void value.
        const auto value = tree.getProperty(property);
        listeners.call([&](Listener& listener) { listener.settingChanged(name, value); });
    }

    if (! reloading)
        changePending = true;
    // Requests made before the message loop gets to them merge into one, so a burst of changes
    // costs a single save.
    saver.triggerAsyncUpdate();
}

void SettingsFile::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    changed(true, tree, property);
}

// An added or removed child has no property to name, so it is saved without a settingChanged call.
void SettingsFile::valueTreeChildAdded(juce::ValueTree& parent, juce::ValueTree&)
{
    changed(false, parent, {});
}

void SettingsFile::valueTreeChildRemoved(juce::ValueTree& parent, juce::ValueTree&, int)
{
    changed(false, parent, {});
}

void SettingsFile::AsyncSettingsSaver::handleAsyncUpdate()
{
    // A reload in progress drops its own save request when it ends.
    if (owner.reloading)
        return;
    owner.save();
}
}
