#include "tools/host/HostAutomation.h"

#include "tools/host/ParameterTools.h"

namespace obx::host
{
RandomAutomation::RandomAutomation(juce::AudioProcessor& plugin, int changeInterval, juce::int64 seed)
    : interval(juce::jmax(1, changeInterval)), random(seed)
{
    for (auto* p : plugin.getParameters())
        if (p->isAutomatable())
            parameters.push_back(p);
    // Fisher-Yates with our own generator, so a seed gives the same order everywhere.
    for (size_t i = parameters.size(); i > 1; --i)
        std::swap(parameters[i - 1], parameters[static_cast<size_t>(random.nextInt(static_cast<int>(i)))]);
}

void RandomAutomation::beforeBlock(juce::int64 position, int numSamples)
{
    if (parameters.empty())
        return;
    // One change per interval boundary that the block reaches: the same density at any block size.
    const auto due = (position + numSamples + interval - 1) / interval - (position + interval - 1) / interval;
    for (juce::int64 i = 0; i < due; ++i)
    {
        auto* p = parameters[next];
        next = (next + 1) % parameters.size();
        p->setValue(quantiseToSteps(*p, random.nextFloat()));
        ++changes;
    }
}

juce::String readPresetFolder(const juce::File& folder, PresetDocuments& documents)
{
    if (! folder.isDirectory())
        return "no preset folder " + folder.getFullPathName();
    auto files = folder.findChildFiles(juce::File::findFiles, false);
    files.sort();
    for (const auto& file : files)
        if (auto xml = juce::parseXML(file))
        {
            xml->setAttribute("obx_file", file.getFileNameWithoutExtension());
            documents.push_back(std::move(xml));
        }
    return documents.empty() ? "no XML file in " + folder.getFullPathName() : juce::String();
}

PresetSwitcher::PresetSwitcher(juce::AudioProcessor& p, const PresetDocuments& documents, juce::int64 seed)
    : plugin(p), random(seed)
{
    const auto& parameters = plugin.getParameters();
    for (const auto& xml : documents)
    {
        Preset preset { xml->getStringAttribute("obx_file"), {} };
        // The form names each parameter by its id, in the plug-in's order, before "uid". A host
        // that knows the ids matches them; one that does not (VST3 hosts see numbers, VST2 hosts
        // indices) goes by that order when the counts agree.
        int position = 0;
        std::vector<std::pair<juce::AudioProcessorParameter*, float>> byPosition;
        for (int i = 0; i < xml->getNumAttributes(); ++i)
        {
            const auto name = xml->getAttributeName(i);
            if (name == "uid")
                break;
            const auto value = juce::jlimit(0.0f, 1.0f, static_cast<float>(xml->getAttributeValue(i).getDoubleValue()));
            for (auto* parameter : parameters)
                if (parameterId(*parameter) == name)
                    preset.values.emplace_back(parameter, value);
            if (position < parameters.size())
                byPosition.emplace_back(parameters[position], value);
            ++position;
        }
        if (preset.values.empty() && position == parameters.size())
            preset.values = std::move(byPosition);
        if (! preset.values.empty())
            presets.push_back(std::move(preset));
    }
}

juce::String PresetSwitcher::switchOnce()
{
    const int programs = programCount() > 1 ? programCount() : 0;
    const int choice = random.nextInt(juce::jmax(1, presetCount() + programs));
    if (choice < presetCount())
    {
        const auto& preset = presets[static_cast<size_t>(choice)];
        for (const auto& [parameter, value] : preset.values)
            parameter->setValue(value);
        return "preset " + preset.name;
    }
    if (programs > 0)
    {
        const int program = choice - presetCount();
        plugin.setCurrentProgram(program);
        return "program " + juce::String(program);
    }
    return {};
}
}
