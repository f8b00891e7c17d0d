/*
 * Finds embedded resources by id and unpacks them into memory blocks. The framework functions ask
 * their own table first and fall back to the product table, and the loaders pass the data and
 * sizes found to one shared routine that copies or inflates. Failed lookups travel as a null
 * pointer and sizes of -1, which that routine rejects, so the loaders need no checks of their own.
 */
#include "state/BinaryResources.h"

#include "resources/ResourceTables.h"

namespace
{
using obx::resources::TableEntry;

const TableEntry* sizedFrameworkEntry(int id)
{
    // An entry without sizes (data only) answers the data lookup alone.
    const auto* entry = obx::resources::findFrameworkEntry(id);
    return entry != nullptr && entry->fullSize >= 0 ? entry : nullptr;
}
}

namespace obx::resources
{
bool loadStoredBytes(const char* storedData, int storedSize, int fullSize, juce::MemoryBlock& out)
{
    // Rejects failed lookups before out is touched.
    if (fullSize < 0 || storedData == nullptr || storedSize < 0)
        return false;

    // Equal sizes are the sole mark of an uncompressed entry; there is no separate flag.
    if (storedSize == fullSize)
    {
        out.replaceAll(storedData, static_cast<size_t>(fullSize));
        return true;
    }

    // Grows but never shrinks: a 40-byte resource inflated into a 100-byte block leaves 60 old
    // bytes at the end. Pass an empty block when its size must match the resource.
    if (out.getSize() < static_cast<size_t>(fullSize))
        out.setSize(static_cast<size_t>(fullSize));

    juce::MemoryInputStream stored(storedData, static_cast<size_t>(storedSize), false);
    // The false keeps the inflater from deleting its source, which lives on the stack.
    juce::GZIPDecompressorInputStream inflater(&stored, false, juce::GZIPDecompressorInputStream::zlibFormat, fullSize);
    return inflater.read(out.getData(), fullSize) == fullSize;
}
}

int productResourceSize(int id)
{
    const auto* entry = obx::resources::findProductEntry(id);
    return entry != nullptr ? entry->fullSize : -1;
}

int productResourceStoredSize(int id)
{
    const auto* entry = obx::resources::findProductEntry(id);
    return entry != nullptr ? entry->storedSize : -1;
}

const char* productResourceData(int id)
{
    const auto* entry = obx::resources::findProductEntry(id);
    return entry != nullptr ? entry->data : nullptr;
}

bool loadProductResource(int id, juce::MemoryBlock& out)
{
    return obx::resources::loadStoredBytes(
        productResourceData(id), productResourceStoredSize(id), productResourceSize(id), out);
}

int frameworkResourceSize(int id)
{
    const auto* entry = sizedFrameworkEntry(id);
    return entry != nullptr ? entry->fullSize : productResourceSize(id);
}

int frameworkResourceStoredSize(int id)
{
    const auto* entry = sizedFrameworkEntry(id);
    return entry != nullptr ? entry->storedSize : productResourceStoredSize(id);
}

const char* frameworkResourceData(int id)
{
    // Uses the unfiltered lookup, so an entry without sizes still gives its data.
    const auto* entry = obx::resources::findFrameworkEntry(id);
    return entry != nullptr ? entry->data : productResourceData(id);
}

bool loadFrameworkResource(int id, juce::MemoryBlock& out)
{
    return obx::resources::loadStoredBytes(
        frameworkResourceData(id), frameworkResourceStoredSize(id), frameworkResourceSize(id), out);
}

juce::String loadTextResource(int id)
{
    // A fresh block, so its size is the text's exact length.
    juce::MemoryBlock block;
    if (! loadFrameworkResource(id, block) || block.isEmpty())
        return {};
    return juce::String::fromUTF8(static_cast<const char*>(block.getData()), static_cast<int>(block.getSize()));
}
