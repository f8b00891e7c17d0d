#include "resources/ResourceManifestReader.h"

#include <gtest/gtest.h>

namespace obx::test
{
juce::File ManifestEntry::sourceFile() const
{
    return juce::File(OBX_RESOURCES_DIR).getChildFile(file);
}

juce::MemoryBlock ManifestEntry::sourceBytes() const
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE(sourceFile().loadFileAsData(bytes)) << file;
    return bytes;
}

std::vector<ManifestEntry> readResourceManifest()
{
    const juce::File manifest(OBX_RESOURCE_SIZES_FILE);
    juce::StringArray lines;
    manifest.readLines(lines);

    std::vector<ManifestEntry> entries;
    for (const auto& line : lines)
    {
        if (line.isEmpty() || line.startsWithChar('#'))
            continue;
        const auto fields = juce::StringArray::fromTokens(line, "\t", "");
        if (fields.size() != 7)
        {
            ADD_FAILURE() << "malformed size manifest line: " << line;
            continue;
        }
        ManifestEntry e;
        e.table = fields[0];
        e.id = fields[1].getIntValue();
        e.storage = fields[2];
        e.fullSize = fields[3].getIntValue();
        e.storedSize = fields[4].getIntValue();
        e.dataLength = fields[5].getIntValue();
        e.file = fields[6];
        entries.push_back(e);
    }
    EXPECT_FALSE(entries.empty()) << "no entries in " << manifest.getFullPathName();
    return entries;
}
}
