/*
 * Keeps a short chain of circuit filters, newest first, that the audio thread runs while the
 * message thread replaces them. A setter stores its value, raises a flag and posts to the mailbox;
 * doPendingWork then builds the filter outside the lock and rebuild() swaps it in under listLock.
 * Filters that have faded travel from the chain to the retired list and are deleted from there.
 */
#include "models/ModelToneStack.h"

#include <algorithm>
#include <type_traits>

namespace nmdl
{
namespace
{
double clampPot(double position)
{
    return std::clamp(position, 0.0, 1.0);
}
} // namespace

template <typename SampleType>
ModelToneStack<SampleType>::ModelToneStack(std::shared_ptr<obx::concurrency::MessageThreadMailbox> mailbox)
    : housekeeping(std::move(mailbox), [this] { doPendingWork(); })
{
    // Both lists keep this capacity for good, so the audio thread's moves never allocate.
    filters.reserve(maxFiltersInFlight);
    retired.reserve(maxFiltersInFlight);
}

template <typename SampleType>
ModelToneStack<SampleType>::~ModelToneStack() = default;

// These lists get swapped with the retired list, so they need the full capacity too; with a plain
// empty vector the audio thread's next push would allocate.
template <typename SampleType>
typename ModelToneStack<SampleType>::FilterList ModelToneStack<SampleType>::makeEmptyList()
{
    FilterList list;
    list.reserve(maxFiltersInFlight);
    return list;
}

template <typename SampleType>
void ModelToneStack<SampleType>::setStackType(int type)
{
    stackType.store(type >= 0 && type <= maxStackType ? type : 0);
    requestRebuild();
}

template <typename SampleType>
void ModelToneStack<SampleType>::setBass(double position)
{
    bass.store(position);
    requestRebuild();
}

template <typename SampleType>
void ModelToneStack<SampleType>::setMiddle(double position)
{
    middle.store(position);
    requestRebuild();
}

template <typename SampleType>
void ModelToneStack<SampleType>::setTreble(double position)
{
    treble.store(position);
    requestRebuild();
}

// The flag goes up before the post. The other way round, the work could run in between, find no
// flag and leave the change unbuilt.
template <typename SampleType>
void ModelToneStack<SampleType>::requestRebuild()
{
    rebuildRequested.store(true, std::memory_order_release);
    housekeeping.post();
}

template <typename SampleType>
void ModelToneStack<SampleType>::doPendingWork()
{
    // A post may also come from processFilters, which only wants deletions, so the flag decides
    // whether to build.
    if (rebuildRequested.load(std::memory_order_acquire))
        rebuild();
    deleteRetiredFilters();
}

template <typename SampleType>
void ModelToneStack<SampleType>::deleteRetiredFilters()
{
    {
        // This first look avoids allocating a list when there is nothing to delete.
        const juce::ScopedLock sl(listLock);
        if (retired.empty())
            return;
    }

    auto doomed = makeEmptyList();
    const juce::ScopedLock sl(listLock);
    retired.swap(doomed);
    // The lock is released before doomed goes out of scope and deletes the filters.
}

template <typename SampleType>
std::unique_ptr<ToneStackFilter> ModelToneStack<SampleType>::buildFilter(int type, double rate, int size) const
{
    auto filter = std::make_unique<ToneStackFilter>(type, rate);
    // Positions are clamped only here, so after setBass(1.2) the getter still returns 1.2 while
    // the filter gets 1.0.
    filter->setBass(clampPot(bass.load()));
    filter->setMiddle(clampPot(middle.load()));
    filter->setTreble(clampPot(treble.load()));
    filter->updateCoefficients();

    // Size 0 means no block size is set yet; prepareFilters later prepares the front filter.
    if (size != 0)
        filter->prepare(rate, size);

    return filter;
}

template <typename SampleType>
void ModelToneStack<SampleType>::rebuild()
{
    // Cleared before the pots are read: a change after this point asks for another rebuild.
    rebuildRequested.store(false, std::memory_order_release);

    const auto type = stackType.load();
    const auto rate = sampleRate.load();
    const auto size = blockSize.load();

    std::unique_ptr<ToneStackFilter> fresh;
    // Type 0 builds nothing, so fresh stays null and the filters in use just fade out.
    if (type >= firstToneStackType && type <= lastToneStackType)
        fresh = buildFilter(type, rate, size);

    // Filters leaving the lists are deleted here, after the lock is released.
    auto doomed = makeEmptyList();
    auto emptyRetired = makeEmptyList();

    const juce::ScopedLock sl(listLock);
    retired.swap(emptyRetired);

    const auto currentRate = sampleRate.load();
    const auto currentSize = blockSize.load();

    // Without a block size there is nothing to cross-fade, so the new filter replaces the whole
    // list at once.
    if (currentSize == 0)
    {
        for (auto& filter : filters)
            doomed.push_back(std::move(filter));
        filters.clear();

        if (fresh != nullptr)
            filters.push_back(std::move(fresh));
        return;
    }

    for (auto& filter : filters)
        filter->setRampTargets(1.0f, 0.0f);

    if (fresh == nullptr)
        return;

    // A prepare on another thread may have overtaken the build.
    if (size != currentSize || rate != currentRate)
        fresh->prepare(currentRate, currentSize);

    // Makes room before the insert: with 32 filters listed the oldest goes, and the new one brings
    // the count back to 32, within the reserved capacity.
    while ((int)filters.size() >= maxFiltersInFlight)
    {
        doomed.push_back(std::move(filters.back()));
        filters.pop_back();
    }

    filters.insert(filters.begin(), std::move(fresh));
}

template <typename SampleType>
void ModelToneStack<SampleType>::prepareFilters(double rate, int size)
{
    auto doomed = makeEmptyList();
    auto emptyRetired = makeEmptyList();

    const juce::ScopedLock sl(listLock);
    // Stored under the lock, so that a rebuild checking its own values under the same lock either
    // sees this change or has already inserted the filter prepared below.
    sampleRate.store(rate);
    blockSize.store(size);
    retired.swap(emptyRetired);

    // Re-arming the fade-in of filters that were fading out would leave them all in the chain at
    // full strength; only the newest one stays.
    while (filters.size() > 1)
    {
        doomed.push_back(std::move(filters.back()));
        filters.pop_back();
    }

    if (! filters.empty())
        filters.front()->prepare(rate, size);
}

template <typename SampleType>
void ModelToneStack<SampleType>::processFilters(SampleType* samples, int numSamples) noexcept
{
    static_assert(std::is_same_v<SampleType, float>, "the circuit filters run on float blocks");

    const juce::ScopedLock sl(listLock);

    bool retiredAny = false;
    // Only the back is tested, so filters leave oldest first: with wet gains 0.9, 0.3 and 0.05 the
    // last goes and the loop stops at 0.3.
    while (filters.size() > 1 && filters.back()->getWetGain() < 0.1f)
    {
        // There is room because the chain grows only in rebuild(), which empties this list under
        // the same lock; from 32 filters at most 31 can arrive before the next rebuild.
        jassert(retired.size() < retired.capacity());
        retired.push_back(std::move(filters.back()));
        filters.pop_back();
        retiredAny = true;
    }
    // The message thread deletes them.
    if (retiredAny)
        housekeeping.post();

    // The filters run in series, each taking the previous one's output.
    for (auto& filter : filters)
        filter->process(samples, numSamples);
}

template <typename SampleType>
int ModelToneStack<SampleType>::getNumFilters() const
{
    const juce::ScopedLock sl(listLock);
    return (int)filters.size();
}

template <typename SampleType>
int ModelToneStack<SampleType>::getNumRetiredFilters() const
{
    const juce::ScopedLock sl(listLock);
    return (int)retired.size();
}

template class ModelToneStack<float>;
} // namespace nmdl
