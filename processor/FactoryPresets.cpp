/*
 * Writes the embedded presets to disk as single files. installFactoryPresets makes the folder and
 * walks the table, and installFactoryPreset turns each entry into a file name, loads its resource
 * and stores it. An entry that fails does not stop the ones after it.
 */
#include "processor/FactoryPresets.h"

#include "platform/AtomicFile.h"
#include "processor/AppAdapter.h"
#include "state/BinaryResources.h"
#include "state/PresetFiles.h"

const std::array<FactoryPreset, 20>& factoryPresetTable()
{
    // The array size is fixed: with fewer entries than 20 the rest would be zero-filled, with a
    // null fileName.
    static const std::array<FactoryPreset, 20> table { {
        { "Aegis_of_Ages", 19 },
        { "Arcane_Bolt", 20 },
        { "Chain_Lightning", 21 },
        { "Dragon_Scale", 22 },
        { "Dread_Emperor", 23 },
        { "Echo_of_the_Future", 24 },
        { "Fireball", 25 },
        { "Lichs_Phylactery", 26 },
        { "Liquid_Starlight", 27 },
        { "Lunar_Eclipse", 28 },
        { "Magic_Shroud", 29 },
        { "Moonshadow", 30 },
        { "Obsidian_Hearth", 31 },
        { "Occult_Chant", 32 },
        { "Polymorph", 33 },
        { "Rune_of_Power", 34 },
        { "Sirens_Tear", 35 },
        { "Solar_Flare", 36 },
        { "Temporal_Paradox", 37 },
        { "Qelvar", 38 },
    } };
    return table;
}

void installFactoryPresets(const juce::File& presetRootFolder)
{
    if (presetRootFolder == juce::File())
        return;

    const auto folder = presetRootFolder.getChildFile(cmn::factoryPresetFolderName);
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return;

    for (const auto& preset : factoryPresetTable())
        installFactoryPreset(folder, preset.fileName, preset.resourceId);
}

bool installFactoryPreset(const juce::File& folder, const juce::String& fileName, int resourceId)
{
    // withFileExtension supplies the dot, so "Fireball" becomes "Fireball.ox_preset". It replaces
    // whatever follows the last dot, so a preset name should hold none.
    const auto extension = cmn::IAppAdapter::getInstance()->getPresetExtension().removeCharacters(".");
    const auto file = folder.getChildFile(juce::File::createLegalFileName(fileName)).withFileExtension(extension);
    // False covers a file already present as well as a failed load or write.
    if (file.existsAsFile())
        return false;

    juce::MemoryBlock content;
    if (! loadProductResource(resourceId, content))
        return false;

    return obx::platform::replaceFileAtomically(file, content.getData(), content.getSize());
}
