/*
 * Finds the user's configuration and documents folders from environment variables, the
 * user-dirs.dirs file and defaults under HOME. Each candidate passes through usableFolder, and an
 * invalid File means "try the next source". The documents lookup builds on the configuration
 * lookup, so XDG_CONFIG_HOME also moves the place where user-dirs.dirs is read.
 */
#include "platform/UserFolders.h"

#include <cstdlib>

namespace obx::platform
{
namespace
{
// An absolute folder that is not the file-system root, or an invalid File.
juce::File usableFolder(const juce::String& path)
{
    if (! juce::File::isAbsolutePath(path))
        return {};

    const juce::File folder(path);
    // The root is its own parent, which is how "/" is recognised.
    if (folder.getParentDirectory() == folder)
        return {};

    return folder;
}

juce::File folderFromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? usableFolder(juce::String::fromUTF8(value)) : juce::File();
}

juce::File homeFolder()
{
    return folderFromEnvironment("HOME");
}

// Reads XDG_DOCUMENTS_DIR from user-dirs.dirs: a line of the form XDG_DOCUMENTS_DIR="$HOME/Docs"
// or XDG_DOCUMENTS_DIR="/abs/path". Other variables are not expanded.
juce::File documentsFolderFromUserDirs(const juce::File& configFolder, const juce::File& home)
{
    const auto userDirs = configFolder.getChildFile("user-dirs.dirs");
    if (! userDirs.existsAsFile())
        return {};

    juce::StringArray lines;
    userDirs.readLines(lines);
    for (auto line : lines)
    {
        // The first matching line decides, even when its value is refused; later ones are not
        // read.
        line = line.trim();
        if (! line.startsWith("XDG_DOCUMENTS_DIR="))
            continue;

        auto value = line.fromFirstOccurrenceOf("=", false, false).trim().unquoted();
        if (value.startsWith("$HOME"))
        {
            if (home == juce::File())
                return {};
            // "$HOME/Docs" leaves "/Docs" and is accepted. "$HOMEWORK/x" leaves "WORK/x", which
            // names another variable, and is refused.
            const auto rest = value.substring(5);
            if (rest.isNotEmpty() && ! rest.startsWithChar('/'))
                return {};
            value = home.getFullPathName() + rest;
        }
        else if (value.containsChar('$'))
        {
            return {};
        }

        // Pointing it at HOME itself means "no documents folder" to the XDG tools.
        const auto folder = usableFolder(value);
        return folder == home ? juce::File() : folder;
    }
    return {};
}
}

juce::File applicationDataFolder()
{
    if (const auto folder = folderFromEnvironment("XDG_CONFIG_HOME"); folder != juce::File())
        return folder;

    const auto home = homeFolder();
    return home != juce::File() ? home.getChildFile(".config") : juce::File();
}

juce::File documentsFolder()
{
    // A relative path or "/" in the variable counts as unset, so the search goes on.
    if (const auto folder = folderFromEnvironment("XDG_DOCUMENTS_DIR"); folder != juce::File())
        return folder;

    const auto home = homeFolder();
    if (const auto configFolder = applicationDataFolder(); configFolder != juce::File())
        if (const auto folder = documentsFolderFromUserDirs(configFolder, home); folder != juce::File())
            return folder;

    return home != juce::File() ? home.getChildFile("Documents") : juce::File();
}
}
