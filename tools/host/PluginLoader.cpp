/*
 * Finds the plug-in in a file and creates an instance of it. findPlugin fills the description that
 * createInstance needs, trying VST3 before VST, the order in which the constructor adds the
 * formats.
 */
#include "tools/host/PluginLoader.h"

namespace obx::host
{
PluginLoader::PluginLoader()
{
    // The manager takes ownership of the formats.
    formats.addFormat(new juce::VST3PluginFormat());
    formats.addFormat(new juce::VSTPluginFormat());
}

juce::String PluginLoader::findPlugin(
    const juce::String& path, const juce::String& formatName, juce::PluginDescription& result)
{
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(path);
    if (! file.exists())
        return "no such file: " + file.getFullPathName();

    for (auto* format : formats.getFormats())
    {
        // Whole names are compared, so "vst" picks VST and not VST3.
        if (formatName.isNotEmpty() && ! format->getName().equalsIgnoreCase(formatName))
            continue;
        if (! format->fileMightContainThisPluginType(file.getFullPathName()))
            continue;

        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile(found, file.getFullPathName());
        if (! found.isEmpty())
        {
            // A file with several plug-ins yields its first. result is written only here, so a
            // failure leaves it as it was.
            result = *found.getFirst();
            return {};
        }
    }
    return "no " + (formatName.isNotEmpty() ? formatName + " " : juce::String()) + "plug-in found in "
           + file.getFullPathName();
}

std::unique_ptr<juce::AudioPluginInstance> PluginLoader::createInstance(
    const juce::PluginDescription& description, double sampleRate, int blockSize, juce::String& error)
{
    error.clear();
    auto instance = formats.createPluginInstance(description, sampleRate, blockSize, error);
    // A null instance comes with a text even when the format gave none.
    if (instance == nullptr && error.isEmpty())
        error = "the plug-in could not be instantiated";
    return instance;
}
}
