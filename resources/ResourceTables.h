#pragma once

// The two compiled-in resource tables, generated at build time from resources/manifest.txt by
// tools/resgen. Callers use the free functions of state/BinaryResources.h; this is their data.

namespace obx::resources
{
struct TableEntry
{
    int fullSize;     // byte length once inflated; -1 for an entry that only carries data
    int storedSize;   // byte length of the stored bytes; -1 for an entry that only carries data
    const char* data; // the file itself (storedSize == fullSize) or a zlib stream
    int dataLength;   // byte length behind data, whatever the size fields say
};

// The entry of an id, or nullptr when the table has no entry for it. A switch over the id:
// no search, no allocation, safe from any thread.
const TableEntry* findProductEntry(int id) noexcept;
const TableEntry* findFrameworkEntry(int id) noexcept;
}
