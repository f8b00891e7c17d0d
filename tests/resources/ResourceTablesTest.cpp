/*
 * Checks the embedded resource lookups and loaders against the size manifest and the source files.
 * The manifest says which ids exist and how they are stored; the tests then compare sizes, data
 * pointers and loaded bytes, and cover ids without an entry, the fallback between the tables,
 * block lengths, damaged streams, text and named blocks. Marked blocks show whether a loader wrote
 * to memory it should have left alone.
 */
#include <gtest/gtest.h>

#include "resources/ResourceManifestReader.h"
#include "resources/NamedBlocks.h"
#include "state/BinaryResources.h"

#include <climits>
#include <cstring>
#include <set>

using obx::test::ManifestEntry;
using obx::test::readResourceManifest;

namespace
{
bool sameBytes(const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    // The sizes are compared first, so memcmp never reads past the shorter block.
    return a.getSize() == b.getSize() && std::memcmp(a.getData(), b.getData(), a.getSize()) == 0;
}

// Returns a reference into entries, so the vector must outlive the result. An id that is not there
// throws, which GoogleTest reports as a failure of the calling test.
const ManifestEntry& entryFor(const std::vector<ManifestEntry>& entries, const juce::String& table, int id)
{
    for (const auto& e : entries)
        if (e.table == table && e.id == id)
            return e;
    throw std::runtime_error("no manifest entry for " + table.toStdString() + " " + std::to_string(id));
}

// A block filled with a marker byte, to see what a loader wrote and what it left alone.
juce::MemoryBlock markedBlock(size_t size)
{
    juce::MemoryBlock block(size);
    block.fillWith(0xab);
    return block;
}

// True when nothing lies at or after from, so a block that was emptied would pass; callers check
// the size as well.
bool isMarked(const juce::MemoryBlock& block, size_t from)
{
    for (size_t i = from; i < block.getSize(); ++i)
        if (static_cast<unsigned char>(block[i]) != 0xab)
            return false;
    return true;
}
}

TEST(ResourceTables, EveryEntryAnswersItsSizesAndLoadsToItsFile)
{
    for (const auto& e : readResourceManifest())
    {
        SCOPED_TRACE(e.table + " " + juce::String(e.id) + " " + e.file);
        const auto file = e.sourceBytes();
        const bool framework = e.table == "framework";

        EXPECT_EQ(framework ? frameworkResourceSize(e.id) : productResourceSize(e.id), e.fullSize);
        EXPECT_EQ(framework ? frameworkResourceStoredSize(e.id) : productResourceStoredSize(e.id), e.storedSize);
        const char* data = framework ? frameworkResourceData(e.id) : productResourceData(e.id);
        ASSERT_NE(data, nullptr);

        // The sizes and the pointer were checked above; the loader refuses these entries, so there
        // is nothing more to compare.
        if (e.storage == "data-only")
            continue;

        // The full size is the file's own length, whatever the storage.
        EXPECT_EQ(static_cast<size_t>(e.fullSize), file.getSize());

        juce::MemoryBlock loaded;
        ASSERT_TRUE(framework ? loadFrameworkResource(e.id, loaded) : loadProductResource(e.id, loaded));
        EXPECT_TRUE(sameBytes(loaded, file));

        if (e.storage == "raw")
        {
            EXPECT_EQ(e.storedSize, e.fullSize);
            EXPECT_EQ(std::memcmp(data, file.getData(), file.getSize()), 0);
        }
        else
        {
            // A zlib stream (RFC 1950): deflate method, header check, and a length that cannot be
            // mistaken for raw bytes.
            ASSERT_GE(e.storedSize, 6);
            EXPECT_NE(e.storedSize, e.fullSize);
            // The casts matter where char is signed: a byte of 0x9c would turn negative and upset
            // the sum below.
            const auto cmf = static_cast<unsigned char>(data[0]);
            const auto flg = static_cast<unsigned char>(data[1]);
            EXPECT_EQ(cmf & 0x0f, 8);
            // The two header bytes read as one number must divide by 31: 0x78 0x9c is 120 * 256 +
            // 156 = 30876 = 31 * 996.
            EXPECT_EQ((cmf * 256 + flg) % 31, 0);
        }
    }
}

TEST(ResourceTables, EveryIdOfBothTablesIsPresentAndTheGapIsEmpty)
{
    const auto entries = readResourceManifest();
    std::set<int> product, framework;
    // The reader leaves the blocks out, so whatever is not product here is taken as framework.
    for (const auto& e : entries)
        (e.table == "product" ? product : framework).insert(e.id);

    for (int id = 1; id <= 54; ++id)
        EXPECT_TRUE(product.count(id)) << "product resource " << id << " missing";
    // With 1 to 54 all found, a size of 54 also rules out any product id outside that range. A
    // duplicate would not show, as a set keeps one of each.
    EXPECT_EQ(product.size(), 54u);

    for (int id = 64008; id <= 64044; ++id)
    {
        // The range spans 37 ids and the gap takes 6, so 31 framework ids must be present.
        const bool inGap = id >= 64034 && id <= 64039;
        EXPECT_EQ(framework.count(id) == 1, ! inGap) << "framework resource " << id;
    }
    EXPECT_EQ(entryFor(entries, "framework", 64040).storage, "data-only");
}

TEST(ResourceTables, PicturesAreStoredRawAndEverythingElseCompressed)
{
    for (const auto& e : readResourceManifest())
    {
        if (e.storage == "data-only")
            continue;
        const auto bytes = e.sourceBytes();
        const auto* b = static_cast<const unsigned char*>(bytes.getData());
        // The kind is judged by the leading bytes, not the extension, and the size test keeps the
        // indexing inside the block.
        const bool png = bytes.getSize() > 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G';
        const bool jpeg = bytes.getSize() > 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff;
        EXPECT_EQ(e.storage, (png || jpeg) ? "raw" : "zlib") << e.table << " " << e.id << " " << e.file;
    }
}

TEST(ResourceTables, UnknownIdsHaveNoSizeNoDataAndLeaveTheBlockAlone)
{
    // The ids sit on the edges: 55 just past the product table, 64007 and 64045 either side of the
    // framework range, 64034 to 64039 in its gap, then zero, negatives and the int limits.
    for (int id : { 0, -1, 55, 100, 64007, 64034, 64035, 64036, 64037, 64038, 64039, 64045, 65535, INT_MIN, INT_MAX })
    {
        SCOPED_TRACE(id);
        EXPECT_EQ(productResourceSize(id), -1);
        EXPECT_EQ(productResourceStoredSize(id), -1);
        EXPECT_EQ(productResourceData(id), nullptr);
        EXPECT_EQ(frameworkResourceSize(id), -1);
        EXPECT_EQ(frameworkResourceStoredSize(id), -1);
        EXPECT_EQ(frameworkResourceData(id), nullptr);

        // One block goes through both loaders, so a write by either would show in the checks
        // below.
        auto block = markedBlock(17);
        EXPECT_FALSE(loadProductResource(id, block));
        EXPECT_FALSE(loadFrameworkResource(id, block));
        // Needed beside the marker check, which a shortened block would still pass.
        EXPECT_EQ(block.getSize(), 17u);
        EXPECT_TRUE(isMarked(block, 0));
        EXPECT_TRUE(loadTextResource(id).isEmpty());
    }
}

TEST(ResourceTables, DataOnlyEntryHasBytesButNoSizesAndDoesNotLoad)
{
    const auto entries = readResourceManifest();
    const auto& e = entryFor(entries, "framework", 64040);
    const auto file = e.sourceBytes();

    // Both sizes answer -1 although the data pointer is valid, so the length has to come from
    // elsewhere, here the manifest.
    EXPECT_EQ(frameworkResourceSize(64040), -1);
    EXPECT_EQ(frameworkResourceStoredSize(64040), -1);
    const char* data = frameworkResourceData(64040);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(static_cast<size_t>(e.dataLength), file.getSize());
    EXPECT_EQ(std::memcmp(data, file.getData(), file.getSize()), 0);
    // The product lookup does not fall back to the framework table.
    EXPECT_EQ(productResourceData(64040), nullptr);

    auto block = markedBlock(5);
    EXPECT_FALSE(loadFrameworkResource(64040, block));
    EXPECT_FALSE(loadProductResource(64040, block));
    EXPECT_TRUE(isMarked(block, 0));
    EXPECT_EQ(block.getSize(), 5u);
}

TEST(ResourceTables, FrameworkLookupsFallBackToTheProductTableButNotTheOtherWay)
{
    for (const auto& e : readResourceManifest())
    {
        SCOPED_TRACE(e.table + " " + juce::String(e.id));
        if (e.table == "product")
        {
            EXPECT_EQ(frameworkResourceSize(e.id), productResourceSize(e.id));
            EXPECT_EQ(frameworkResourceStoredSize(e.id), productResourceStoredSize(e.id));
            // For two char pointers EXPECT_EQ compares addresses, so this proves that both lookups
            // return the same embedded data, not just equal bytes.
            EXPECT_EQ(frameworkResourceData(e.id), productResourceData(e.id));
            juce::MemoryBlock viaFramework, viaProduct;
            EXPECT_TRUE(loadFrameworkResource(e.id, viaFramework));
            EXPECT_TRUE(loadProductResource(e.id, viaProduct));
            EXPECT_TRUE(sameBytes(viaFramework, viaProduct));
        }
        else
        {
            // The ids of the two tables do not overlap, so a framework id must look unknown to the
            // product functions.
            EXPECT_EQ(productResourceSize(e.id), -1);
            EXPECT_EQ(productResourceData(e.id), nullptr);
            juce::MemoryBlock block;
            EXPECT_FALSE(loadProductResource(e.id, block));
        }
    }
}

// A compressed entry is inflated into the start of the caller's block: a larger block keeps its
// length and tail, a smaller one grows to the full size. A raw entry replaces the block exactly.
TEST(ResourceTables, BlockLengthRulesOfCompressedAndRawEntries)
{
    const auto entries = readResourceManifest();
    const auto& compressed = entryFor(entries, "product", 3);
    const auto& raw = entryFor(entries, "product", 4);
    // The rest rests on ids 3 and 4 being stored in these two ways, so the test stops here if the
    // tables change.
    ASSERT_EQ(compressed.storage, "zlib");
    ASSERT_EQ(raw.storage, "raw");
    const auto compressedFile = compressed.sourceBytes();
    const auto rawFile = raw.sourceBytes();
    const auto full = static_cast<size_t>(compressed.fullSize);

    // With a full size of 5000 the block has 5100 bytes: the first 5000 are overwritten and the
    // last 100 must still hold the marker.
    auto larger = markedBlock(full + 100);
    ASSERT_TRUE(loadProductResource(3, larger));
    EXPECT_EQ(larger.getSize(), full + 100);
    EXPECT_EQ(std::memcmp(larger.getData(), compressedFile.getData(), full), 0);
    EXPECT_TRUE(isMarked(larger, full));

    auto smaller = markedBlock(3);
    // Goes through the framework loader, so the length rule is also checked on the fallback path
    // to the product table.
    ASSERT_TRUE(loadFrameworkResource(3, smaller));
    EXPECT_TRUE(sameBytes(smaller, compressedFile));

    auto rawLarger = markedBlock(rawFile.getSize() + 100);
    ASSERT_TRUE(loadProductResource(4, rawLarger));
    // The comparison includes the size, so the 100 extra bytes must be gone.
    EXPECT_TRUE(sameBytes(rawLarger, rawFile));

    auto rawSmaller = markedBlock(1);
    ASSERT_TRUE(loadFrameworkResource(4, rawSmaller));
    EXPECT_TRUE(sameBytes(rawSmaller, rawFile));
}

TEST(ResourceTables, DamagedCompressedBytesAreRefused)
{
    const auto entries = readResourceManifest();
    const auto& e = entryFor(entries, "product", 3);
    ASSERT_EQ(e.storage, "zlib");
    const char* stored = productResourceData(3);
    // The embedded bytes are const, so each case damages its own copy of this block.
    juce::MemoryBlock copy(stored, static_cast<size_t>(e.storedSize));

    struct Case
    {
        const char* what;
        // These are the lengths told to the loader, not the buffer's real length, so the truncated
        // cases need no change to the bytes.
        int storedSize;
        int fullSize;
        std::function<void(juce::MemoryBlock&)> damage;
    };
    // The overwriting case keeps the two header bytes, so the failure must come from the deflate
    // data: the low three bits of 0xff ask for block type 3, which deflate reserves. It writes 64
    // bytes from offset 2, so the stored data must be at least 66 long.
    const Case cases[] = {
        { "truncated to half", e.storedSize / 2, e.fullSize, [](juce::MemoryBlock&) {} },
        { "only the header", 2, e.fullSize, [](juce::MemoryBlock&) {} },
        { "nothing stored", 0, e.fullSize, [](juce::MemoryBlock&) {} },
        { "longer full size than the stream holds", e.storedSize, e.fullSize + 1, [](juce::MemoryBlock&) {} },
        { "deflate data overwritten", e.storedSize, e.fullSize,
            [](juce::MemoryBlock& b) { std::memset(static_cast<char*>(b.getData()) + 2, 0xff, 64); } },
        { "not a zlib header", e.storedSize, e.fullSize,
            [](juce::MemoryBlock& b) {
                // 0x12 has 2 in its low four bits where deflate needs 8, and 0x1234 is 4660, which
                // leaves 10 when divided by 31.
                b[0] = 0x12;
                b[1] = 0x34;
            } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto damaged = copy;
        c.damage(damaged);
        juce::MemoryBlock out;
        EXPECT_FALSE(obx::resources::loadStoredBytes(
            static_cast<const char*>(damaged.getData()), c.storedSize, c.fullSize, out));
    }

    juce::MemoryBlock out;
    // The undamaged bytes must load with the same call, which shows that the refusals above came
    // from the damage.
    EXPECT_TRUE(obx::resources::loadStoredBytes(stored, e.storedSize, e.fullSize, out));
    EXPECT_TRUE(sameBytes(out, e.sourceBytes()));
}

TEST(ResourceTables, TextResourcesReadAsUtf8)
{
    const auto entries = readResourceManifest();
    for (int id : { 14, 15 })
    {
        const auto& e = entryFor(entries, "product", id);
        const auto expected = e.sourceFile().loadFileAsString();
        // Without this, two empty texts would compare equal and hide a source file that could not
        // be read.
        EXPECT_FALSE(expected.isEmpty());
        EXPECT_EQ(loadTextResource(id), expected);
    }
    // A data-only entry cannot be loaded, so it reads as empty text even though it has bytes.
    EXPECT_TRUE(loadTextResource(64040).isEmpty());
}

TEST(ResourceTables, NamedBlocksCarryTheirFilesWithBothSizes)
{
    const auto blocks = obx::test::readNamedBlockManifest();
    for (const auto& e : blocks)
    {
        SCOPED_TRACE(e.name + " " + e.file);
        const auto* block = obx::resources::findNamedBlock(e.name.toRawUTF8());
        ASSERT_NE(block, nullptr);
        const auto file = e.sourceBytes();
        EXPECT_EQ(static_cast<size_t>(block->fullSize), file.getSize());
        EXPECT_EQ(block->storedSize, e.storedSize);
        // loadStoredBytes is told two sizes but no storage kind, so equal sizes must go with raw
        // storage and different sizes with a compressed block.
        EXPECT_EQ(block->storedSize == block->fullSize, e.storage == "raw");

        juce::MemoryBlock loaded;
        ASSERT_TRUE(obx::resources::loadStoredBytes(block->data, block->storedSize, block->fullSize, loaded));
        EXPECT_TRUE(sameBytes(loaded, file));
    }
    // An unknown name and a null name both give a null result, so callers have to check the
    // pointer before using the block.
    EXPECT_EQ(obx::resources::findNamedBlock("noSuchBlock"), nullptr);
    EXPECT_EQ(obx::resources::findNamedBlock(nullptr), nullptr);
}
