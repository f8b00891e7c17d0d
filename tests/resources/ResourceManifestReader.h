#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace obx::test
{
// One line of the generated size manifest (generated/resources/resource_sizes.tsv).
struct ManifestEntry
{
    juce::String table; // "product", "framework" or "block"
    int id = 0;         // 0 for a block
    juce::String name;  // a block's C++ name; the id as text for table entries
    juce::String storage; // "raw", "zlib" or "data-only"
    int fullSize = -1;    // what the size lookup answers
    int storedSize = -1;
    int dataLength = 0; // bytes behind the data pointer
    juce::String file;  // relative to resources/
    juce::String generator; // the tool in tools/ that wrote the file

    juce::File sourceFile() const;
    juce::MemoryBlock sourceBytes() const;
};

// Every entry of the two tables in the size manifest; an unreadable or malformed manifest fails
// the calling test.
std::vector<ManifestEntry> readResourceManifest();

// The named blocks of the size manifest, used directly outside the tables.
std::vector<ManifestEntry> readNamedBlockManifest();
}
