#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace cmn
{
// The one file chooser a launch keeps alive until its completion handler is done with it.
std::unique_ptr<juce::FileChooser>& processFileChooser();

// Completion of a file-chooser launch: remembers the chosen folder under a key (the settings
// document's "RecentPaths") and hands the choice on. Pass it to juce::FileChooser::launchAsync
// for the chooser held by processFileChooser. Message thread.
class FileChooserCompletion
{
public:
    enum class Kind
    {
        // A folder or a file: the folder, or the file's folder, is remembered; the completion gets
        // anything that exists. The chooser goes in every case.
        folderOrFile,
        // A file: only a choice whose folder exists is remembered and handed on, and only then
        // does the chooser go (a dismissed or odd choice keeps it).
        file
    };

    FileChooserCompletion(Kind kind, juce::String key, std::function<void(const juce::File&)> completion);

    void operator()(const juce::FileChooser& chooser) const { handleResults(chooser.getResults()); }
    void handleResults(const juce::Array<juce::File>& results) const;

private:
    Kind kind;
    juce::String key;
    std::function<void(const juce::File&)> completion;
};
}
