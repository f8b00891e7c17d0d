/*
 * Measures heap calls around process alone and expects zero, after parameters have been changed
 * and pending work delivered outside the measured scope. The tone control tests alternate those
 * two phases to put fades and filter removal inside the measurement. The equaliser tests start
 * straight from a prepared object. The last test provokes known heap calls, since a counter stuck
 * at zero would let the others pass.
 */
#include <gtest/gtest.h>

#include "HeapCallCounter.h"
#include "models/EqFilter.h"
#include "models/EqSection.h"
#include "models/ToneControls.h"

#include <vector>

// The audio path neither allocates nor frees: not in steady state, not while filters cross-fade
// or are dropped, not for blocks longer than prepared.
namespace
{
using obx::test::ScopedHeapCallCounter;

constexpr double rate = 48000.0;
constexpr int blockSize = 128;

// The caller owns the block and has already allocated it, so the count covers nothing but the
// in-place processing.
template <typename Processor>
long heapCallsWhileProcessing(Processor& processor, std::vector<float>& block)
{
    const ScopedHeapCallCounter counter;
    processor.process(block.data(), (int)block.size());
    return counter.getCount();
}

TEST(AudioThreadHeap, ToneControlsThroughRebuildsFadesAndDrops)
{
    nmdl::ToneControls tone;
    tone.prepare(rate, blockSize);
    tone.setStackType(23);
    tone.getCore().deliverPendingWork();

    // The long block is 4 x 128 + 7 = 519 samples, beyond the prepared size and not a multiple of
    // it.
    std::vector<float> block(blockSize, 0.25f), longBlock(4 * blockSize + 7, 0.25f);

    for (int move = 0; move < 6; ++move)
    {
        tone.setBand(move % 3, 0.1f * (float)move);
        tone.getCore().deliverPendingWork();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(heapCallsWhileProcessing(tone, block), 0) << "move " << move << ", block " << i;
    }

    // Proves that filters really were retired during the loop; otherwise the zeros above would say
    // nothing about dropping them.
    EXPECT_GT(tone.getCore().getNumRetiredFilters(), 0);
    EXPECT_EQ(heapCallsWhileProcessing(tone, longBlock), 0);

    tone.setStackType(0);
    tone.getCore().deliverPendingWork();
    EXPECT_EQ(heapCallsWhileProcessing(tone, block), 0);
}

// Rebuilds while the audio thread stalls pile up filters (up to a fixed bound); the first block
// afterwards drops all but the newest without touching the heap.
TEST(AudioThreadHeap, DroppingAPileOfFilters)
{
    nmdl::ToneControls tone;
    tone.prepare(rate, blockSize);
    tone.setStackType(23);

    // No block is processed in this loop, and it makes twice as many moves as the bound allows, so
    // the count has to stop at the limit.
    for (int move = 0; move < 2 * nmdl::ModelToneStack<float>::maxFiltersInFlight; ++move)
    {
        tone.setBand(1, 0.01f * (float)move);
        tone.getCore().deliverPendingWork();
    }
    EXPECT_EQ(tone.getCore().getNumFilters(), nmdl::ModelToneStack<float>::maxFiltersInFlight);

    std::vector<float> fadeLength(240, 0.25f), block(blockSize, 0.25f);
    EXPECT_EQ(heapCallsWhileProcessing(tone, fadeLength), 0);
    EXPECT_EQ(heapCallsWhileProcessing(tone, block), 0);
    EXPECT_EQ(tone.getCore().getNumFilters(), 1);
}

TEST(AudioThreadHeap, EqualiserFilterFromItsFirstBlock)
{
    nmdl::EqFilter filter(nmdl::EqFilter::peak, 36, 700.0f, 1.0f, 4.0f);
    filter.prepare({ rate, blockSize, 1 });
    std::vector<float> block(blockSize, 0.25f);

    EXPECT_EQ(heapCallsWhileProcessing(filter, block), 0);
    EXPECT_EQ(heapCallsWhileProcessing(filter, block), 0);
}

TEST(AudioThreadHeap, EqualiserSectionFadingOverALongBlock)
{
    nmdl::EqSection section(nmdl::EqSection::peak, 23600.0f, 0.7f);
    // 1000 samples are 62.5 times the prepared 16, so a partial piece is covered as well.
    section.prepare(rate, 16);
    std::vector<float> longBlock(1000, 0.25f);

    EXPECT_EQ(heapCallsWhileProcessing(section, longBlock), 0);
}

TEST(AudioThreadHeap, TheCounterSeesAllocations)
{
    const ScopedHeapCallCounter counter;
    std::vector<float> grown;
    grown.resize(1000);
    grown.clear();
    grown.shrink_to_fit();
    // One allocation by resize and one release by shrink_to_fit; clear keeps the capacity and
    // makes no call.
    EXPECT_EQ(counter.getCount(), 2);
}
} // namespace
