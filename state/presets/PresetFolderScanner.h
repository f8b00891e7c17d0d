#pragma once

#include <set>
#include <string>
#include <vector>
#include <juce_core/juce_core.h>

namespace cmn
{
// Reads a preset folder into elements of the preset tree.
//
// A folder becomes an element tagged "folder" with its name in "name" (folder names need not be
// valid XML names) holding its contents; a preset file becomes a copy of its root element's
// attributes tagged "preset" followed by its item id, with "uid" (made from the path when the
// file has none), "itemId" and "preset_file". Every listing is sorted by name, ignoring letter
// case and reading numbers as numbers, before it is numbered, depth first: a folder's presets are
// numbered where the listing meets the folder. Within a folder the elements are ordered: folders
// that hold something, then presets and empty folders in listing order, then any folder named
// "User" (in any letter case).
//
// Each real folder is entered once (by its canonical path) and only down to a fixed depth, so a
// link that leads back up cannot recurse, while links to other folders are read like folders.
class PresetFolderScanner
{
public:
    static constexpr int maxFolderDepth = 32;
    static constexpr const char* folderTag = "folder";
    static constexpr const char* folderNameAttribute = "name";

    PresetFolderScanner(const juce::String& presetExtension, int lastItemIdSoFar);

    void scan(const juce::File& folder, juce::XmlElement& element);

    int getLastItemId() const noexcept { return lastItemId; }
    // Item ids of files that did not parse: they are listed, but hold no values.
    const std::vector<int>& getUnreadableItemIds() const noexcept { return unreadableItemIds; }

    // Whether an element of the tree is a folder, and its name.
    static bool isFolder(const juce::XmlElement& element);
    static juce::String folderName(const juce::XmlElement& element);
    static bool isUserFolderName(const juce::String& name);

private:
    void scanFolder(const juce::File& folder, juce::XmlElement& element, int depth);
    std::unique_ptr<juce::XmlElement> readPreset(const juce::File& file);

    juce::String extension;
    int lastItemId;
    std::vector<int> unreadableItemIds;
    std::set<std::string> visitedFolders;
};
}
