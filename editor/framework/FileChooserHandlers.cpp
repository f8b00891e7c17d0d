/*
 * Finishes a file-chooser launch: remembers the folder, passes the choice on and then frees the
 * chooser that processFileChooser keeps.
 */
#include "editor/framework/FileChooserHandlers.h"

#include "state/SettingsFile.h"

namespace cmn
{
std::unique_ptr<juce::FileChooser>& processFileChooser()
{
    static std::unique_ptr<juce::FileChooser> chooser;
    return chooser;
}

FileChooserCompletion::FileChooserCompletion(
    Kind kindToUse, juce::String keyToUse, std::function<void(const juce::File&)> completionToUse)
    : kind(kindToUse), key(std::move(keyToUse)), completion(std::move(completionToUse))
{}

// An empty result list becomes an empty File, whose path is empty, so the checks below stop it
// from reaching the completion.
void FileChooserCompletion::handleResults(const juce::Array<juce::File>& results) const
{
    const auto chosen = results.isEmpty() ? juce::File() : results.getFirst();
    if (kind == Kind::folderOrFile)
    {
        const auto path = chosen.getFullPathName();
        const auto folder = chosen.isDirectory() ? chosen : chosen.getParentDirectory();
        SettingsFile::getSharedInstance()->setRecentPath(key, folder.getFullPathName());
        if (path.isNotEmpty() && chosen.exists() && completion)
            completion(chosen);
        processFileChooser().reset();
        return;
    }

    const auto folder = chosen.getParentDirectory();
    // Only the folder must exist here, not the file, so a new file name in an existing folder,
    // such as a save target, is still handed on.
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return;
    SettingsFile::getSharedInstance()->setRecentPath(key, folder.getFullPathName());
    if (completion)
        completion(chosen);
    processFileChooser().reset();
}
}
