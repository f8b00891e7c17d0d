// obx_presets: writes the factory presets (FactoryPresets.cpp) as preset files into a folder,
// in the form the plug-in installs them: one element named after the product whose attributes
// are every parameter's normalised value in the plug-in's order, then "uid", "preset_name" and
// "is_user", written by JUCE's XML writer (declaration, wrapped at 60 columns, CRLF).

#include "tools/presets/FactoryPresets.h"
#include "tools/presets/PresetParameters.h"

#include <juce_core/juce_core.h>

#include <iostream>
#include <set>

namespace
{
juce::String text(std::string_view s)
{
    return juce::String::fromUTF8(s.data(), static_cast<int>(s.size()));
}

// The preset as an XML element; an error text when a setting names no parameter, repeats one or
// lies outside its range.
juce::String buildPreset(const obx::presets::FactoryPreset& preset, juce::XmlElement& element)
{
    using namespace obx::presets;
    std::set<std::string_view> named;
    for (const auto& [id, value] : preset.settings)
    {
        if (findParameter(id) == nullptr)
            return "unknown parameter " + text(id);
        if (! named.insert(id).second)
            return text(id) + " is set twice";
    }
    for (std::size_t i = 0; i < parameterCount(); ++i)
    {
        const auto& parameter = parameters()[i];
        double plain = parameter.defaultValue;
        for (const auto& [id, value] : preset.settings)
            if (id == parameter.id)
                plain = value;
        const auto normalised = normalisedValue(parameter, plain);
        if (! normalised.has_value())
            return text(parameter.id) + " = " + juce::String(plain) + " lies outside its range";
        element.setAttribute(text(parameter.id), static_cast<double>(*normalised));
    }
    element.setAttribute("uid", text(preset.uid));
    element.setAttribute("preset_name", text(preset.name));
    element.setAttribute("is_user", "0");
    return {};
}
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: obx_presets <output folder>\n";
        return 2;
    }
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    if (! folder.createDirectory())
    {
        std::cerr << "obx_presets: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    std::set<std::string_view> uids, names;
    for (const auto& preset : obx::presets::factoryPresets())
    {
        if (! uids.insert(preset.uid).second || ! names.insert(preset.name).second)
        {
            std::cerr << "obx_presets: " << text(preset.name) << ": name or uid used twice\n";
            return 1;
        }
        juce::XmlElement element("Brevane-Obsidianox");
        if (auto error = buildPreset(preset, element); error.isNotEmpty())
        {
            std::cerr << "obx_presets: " << text(preset.name) << ": " << error << "\n";
            return 1;
        }
        const auto file = folder.getChildFile(text(preset.fileName) + ".ox_preset");
        if (! element.writeTo(file))
        {
            std::cerr << "obx_presets: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
        std::cout << preset.resourceId << "  " << file.getFileName() << "  \"" << text(preset.name) << "\"  "
                  << file.getSize() << " bytes\n";
    }
    return 0;
}
