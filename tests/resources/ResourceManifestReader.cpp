/*
 * Parses the tab-separated size manifest into entries and finds the source file behind each one.
 * Both public readers share one parser, which keeps either the block lines or the table lines.
 */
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
    // A file that cannot be read fails the calling test, but the caller still gets the block and
    // carries on.
    EXPECT_TRUE(sourceFile().loadFileAsData(bytes)) << file;
    return bytes;
}

namespace
{
std::vector<ManifestEntry> readSizeManifest(bool blocks)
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
        // A malformed line is reported and skipped, so the remaining lines are still read.
        if (fields.size() != 8)
        {
            ADD_FAILURE() << "malformed size manifest line: " << line;
            continue;
        }
        ManifestEntry e;
        e.table = fields[0];
        e.name = fields[1];
        // The second column is a number for table entries and a name for blocks: "4" gives id 4,
        // while a block keeps id 0.
        e.id = e.table == "block" ? 0 : fields[1].getIntValue();
        e.storage = fields[2];
        e.fullSize = fields[3].getIntValue();
        e.storedSize = fields[4].getIntValue();
        e.dataLength = fields[5].getIntValue();
        e.file = fields[6];
        e.generator = fields[7];
        if ((e.table == "block") == blocks)
            entries.push_back(e);
    }
    // A missing manifest gives no lines, so it is caught here.
    EXPECT_FALSE(entries.empty()) << "no entries in " << manifest.getFullPathName();
    return entries;
}
}

std::vector<ManifestEntry> readResourceManifest()
{
    return readSizeManifest(false);
}

std::vector<ManifestEntry> readNamedBlockManifest()
{
    return readSizeManifest(true);
}
}
