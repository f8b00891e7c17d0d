#pragma once

#include <juce_core/juce_core.h>

// The embedded resource tables, addressed by integer id: the product table (ids 1..54) and the
// framework table (ids 64008..64044). Each entry is kept either as the file's own bytes (stored
// size equal to the full size) or as a zlib stream that inflates to exactly the full size.
// All functions are stateless and safe to call from any thread.

// Product table only: -1, -1 and nullptr for an id it does not hold.
int productResourceSize(int id);
int productResourceStoredSize(int id);
const char* productResourceData(int id);

// Fills out with the complete bytes of a product resource and returns true. An unknown id
// returns false and leaves out untouched. A raw entry replaces out exactly; a compressed one is
// inflated into the start of out, which grows when it is too small and otherwise keeps its
// length and its tail. A damaged stream returns false with out partly written.
bool loadProductResource(int id, juce::MemoryBlock& out);

// The same over both tables: the framework table answers first, every id it does not hold goes
// to the product table. 64034..64039 are in neither; 64040 carries data only, so its sizes are
// -1 and both loaders refuse it while frameworkResourceData returns its bytes.
int frameworkResourceSize(int id);
int frameworkResourceStoredSize(int id);
const char* frameworkResourceData(int id);
bool loadFrameworkResource(int id, juce::MemoryBlock& out);

// The resource's bytes read as UTF-8 text; empty when it is missing or empty.
juce::String loadTextResource(int id);

namespace obx::resources
{
// The loading rule of the functions above for one entry's stored bytes and sizes.
bool loadStoredBytes(const char* storedData, int storedSize, int fullSize, juce::MemoryBlock& out);
}
