/*
 * Walks a preset folder depth first and turns it into XML elements. A folder is resolved to its
 * real path, listed and sorted before its presets are read, so item ids follow the sorted order.
 * The visited paths and the id counter belong to the scanner and carry over between calls, so
 * scanning the same folder again with the same scanner adds nothing.
 */
#include "state/presets/PresetFolderScanner.h"

#include <algorithm>
#include <filesystem>

#include "state/PresetFiles.h"

namespace cmn
{
namespace
{
struct ListedEntry
{
    juce::File file;
    juce::String name;
    juce::String sortKey;
    bool isFolder = false;
};

// Presets sort by their name without the extension, so "Lead" comes before "Lead (2)".
bool listedBefore(const ListedEntry& a, const ListedEntry& b)
{
    // Natural order puts "Lead 2" before "Lead 10"; keys that differ just in letter case count as
    // equal here.
    if (const auto order = a.sortKey.compareNatural(b.sortKey, false); order != 0)
        return order < 0;
    // Breaks ties such as "lead" and "Lead", so the order does not depend on how the directory was
    // listed.
    return a.name.compare(b.name) < 0;
}

std::string canonicalPath(const juce::File& folder)
{
    // With an error code the call does not throw; a failure becomes an empty string, which
    // scanFolder refuses to enter.
    std::error_code error;
    const auto path = std::filesystem::canonical(folder.getFullPathName().toStdString(), error);
    return error ? std::string() : path.string();
}
}

PresetFolderScanner::PresetFolderScanner(const juce::String& presetExtension, int lastItemIdSoFar)
    : extension(presetExtension), lastItemId(lastItemIdSoFar)
{}

bool PresetFolderScanner::isFolder(const juce::XmlElement& element)
{
    return element.hasTagName(folderTag) && ! element.hasAttribute("uid");
}

juce::String PresetFolderScanner::folderName(const juce::XmlElement& element)
{
    return element.getStringAttribute(folderNameAttribute);
}

bool PresetFolderScanner::isUserFolderName(const juce::String& name)
{
    return name.equalsIgnoreCase(userPresetFolderName);
}

void PresetFolderScanner::scan(const juce::File& folder, juce::XmlElement& element)
{
    scanFolder(folder, element, 0);
}

void PresetFolderScanner::scanFolder(const juce::File& folder, juce::XmlElement& element, int depth)
{
    // Comes before the insertion below, so a folder that is too deep leaves visitedFolders
    // unchanged, which the caller relies on.
    if (depth > maxFolderDepth)
        return;
    const auto realPath = canonicalPath(folder);
    if (realPath.empty() || ! visitedFolders.insert(realPath).second)
        return;

    std::vector<ListedEntry> listing;
    for (const auto& entry : juce::RangedDirectoryIterator(folder, false, "*", juce::File::findFilesAndDirectories))
    {
        ListedEntry listed;
        listed.file = entry.getFile();
        listed.name = listed.file.getFileName();
        listed.isFolder = entry.isDirectory();
        const bool isPreset = ! listed.isFolder && isPresetFileName(listed.name, extension);
        if (! listed.isFolder && ! isPreset)
            continue;
        listed.sortKey = isPreset ? listed.name.dropLastCharacters(extension.length()) : listed.name;
        listing.push_back(std::move(listed));
    }
    std::sort(listing.begin(), listing.end(), listedBefore);

    // Built apart and appended in the order the menus show them.
    std::vector<std::unique_ptr<juce::XmlElement>> folders, presets, userFolders;
    for (const auto& listed : listing)
    {
        if (! listed.isFolder)
        {
            // Ids are given here, before the grouping below. From 0, the listing "A", folder "B"
            // holding one preset, "C" gives 1, 2 and 3, although "B" is then appended first.
            presets.push_back(readPreset(listed.file));
            continue;
        }

        auto child = std::make_unique<juce::XmlElement>(folderTag);
        child->setAttribute(folderNameAttribute, listed.name);
        const auto countBefore = visitedFolders.size();
        scanFolder(listed.file, *child, depth + 1);
        // A folder that was not entered (already seen, or too deep) is left out altogether.
        if (visitedFolders.size() == countBefore)
            continue;

        // Tested before the child count, so an empty "User" folder also goes last.
        if (isUserFolderName(listed.name))
            userFolders.push_back(std::move(child));
        else if (child->getNumChildElements() > 0)
            folders.push_back(std::move(child));
        else
            presets.push_back(std::move(child));
    }

    for (auto* group : { &folders, &presets, &userFolders })
        for (auto& child : *group)
            element.addChildElement(child.release());
}

std::unique_ptr<juce::XmlElement> PresetFolderScanner::readPreset(const juce::File& file)
{
    // Taken before parsing, so an unreadable file uses up an id too.
    const auto itemId = ++lastItemId;
    const auto tag = "preset" + juce::String(itemId);

    std::unique_ptr<juce::XmlElement> entry = juce::XmlDocument::parse(file);
    if (entry != nullptr)
    {
        entry->setTagName(tag);
        // Presets are flat; anything nested inside a file is no part of the list.
        entry->deleteAllChildElements();
    }
    else
    {
        entry = std::make_unique<juce::XmlElement>(tag);
        unreadableItemIds.push_back(itemId);
    }

    const auto path = file.getFullPathName();
    if (entry->getStringAttribute("uid").isEmpty())
        entry->setAttribute("uid", makePresetUid(path));
    // Replaces an attribute of the same name that came from the file.
    entry->setAttribute("itemId", itemId);
    entry->setAttribute("preset_file", path);
    return entry;
}
}
