#include "models/RenderThreadPool.h"

#include "platform/RealtimeThreads.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <immintrin.h>
#endif

namespace nmdl
{
namespace
{
using Clock = std::chrono::steady_clock;

inline void cpuRelax() noexcept
{
#if defined(__SSE2__) || defined(_M_X64)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}
} // namespace

template <typename SampleType>
class ModelRenderer<SampleType>::RenderThreadPool
{
public:
    static constexpr int maxJobsPerBatch = 8;

    struct Job
    {
        int jobIndex = 0;
        SampleType* channel = nullptr;
        int numSamples = 0;
    };

    // Lives on the poster's stack for one call; listed in the pool until the poster has seen
    // every job finished, so a thread that took a job always finds its batch alive.
    struct RenderBatch
    {
        IModelRenderer<SampleType>* renderer = nullptr;
        std::array<Job, maxJobsPerBatch> jobs {};
        int numJobs = 0;
        RenderBatch* next = nullptr;
        Clock::time_point posted {};
        std::atomic<std::int32_t> nextJob { 0 };   // jobs not yet taken; may go below 0
        std::atomic<std::int32_t> remaining { 0 }; // jobs not yet finished
        juce::WaitableEvent done;                  // signalled once, by whoever finishes the last job
    };

    class RenderThread final : public juce::Thread
    {
    public:
        explicit RenderThread(RenderThreadPool& ownerPool)
            : juce::Thread("MultiCPUChannelRender_thread"), owner(ownerPool)
        {}

        ~RenderThread() override { stopThread(5000); }

        void run() override
        {
            juce::FloatVectorOperations::disableDenormalisedNumberSupport();
            while (! threadShouldExit())
            {
                if (owner.runOneJob(*this))
                    continue;
                if (awaitExpectedBatch())
                    continue;
                wait(1000);
            }
        }

        // The poster need not wake a helper that is polling for work anyway.
        bool isPolling() const noexcept { return polling.load(std::memory_order_seq_cst); }

        void notePost(Clock::time_point posted) noexcept
        {
            if (lastPost != Clock::time_point {})
            {
                const auto interval = posted - lastPost;
                // A batch the poster rendered alone shows as a double interval: keep the period
                // unless the longer one persists (the host changed its block size).
                if (interval <= Clock::duration::zero() || interval > maxPredictedPeriod)
                    period = Clock::duration::zero();
                else if (period == Clock::duration::zero() || interval < period + period / 2 || ++longIntervals > 3)
                {
                    period = interval;
                    longIntervals = 0;
                }
            }
            lastPost = posted;
        }

    private:
        // A host posts one batch per block, so the next one is due a block period after the last.
        // Being awake by then spares the audio thread the helper's wake-up latency, which on a
        // busy or virtual machine is as long as a whole render: sleep on the event while the batch
        // is far, nap briefly when it is near, then poll for a bounded time. False when no batch
        // came.
        bool awaitExpectedBatch()
        {
            if (period == Clock::duration::zero())
                return false;
            const auto due = lastPost + period;
            for (;;)
            {
                const auto now = Clock::now();
                if (now > due + pollAfterDue)
                {
                    period = Clock::duration::zero(); // the poster has paused
                    return false;
                }
                const auto untilPolling = due - pollBeforeDue - now;
                if (untilPolling <= Clock::duration::zero())
                    break;
                if (untilPolling >= std::chrono::milliseconds(1))
                {
                    if (wait(static_cast<int>(
                            std::chrono::duration_cast<std::chrono::milliseconds>(untilPolling).count())))
                        return true; // a post woke it
                }
                else
                {
                    std::this_thread::sleep_for(std::min<Clock::duration>(untilPolling, maxNap));
                }
                if (threadShouldExit() || owner.hasOpenJobs())
                    return true;
            }

            polling.store(true, std::memory_order_seq_cst);
            const auto pollUntil = std::min(Clock::now() + maxPoll, due + pollAfterDue);
            bool found = false;
            while (! (found = owner.hasOpenJobs()) && ! threadShouldExit())
            {
                for (int i = 0; i < 32; ++i)
                    cpuRelax();
                if (Clock::now() > pollUntil)
                    break;
            }
            polling.store(false, std::memory_order_seq_cst);
            // A post that saw this thread polling did not notify it: look once more.
            return found || owner.hasOpenJobs();
        }

        static constexpr auto pollBeforeDue = std::chrono::microseconds(150);
        static constexpr auto pollAfterDue = std::chrono::microseconds(250);
        static constexpr auto maxPoll = std::chrono::microseconds(600);
        static constexpr auto maxNap = std::chrono::microseconds(50);
        static constexpr auto maxPredictedPeriod = std::chrono::milliseconds(200);

        RenderThreadPool& owner;
        std::atomic<bool> polling { false };
        Clock::time_point lastPost {};
        Clock::duration period {};
        int longIntervals = 0;
    };

    // The top of JUCE's real-time range: the audio thread waits for these threads.
    static constexpr int realtimePriority = 10;

    explicit RenderThreadPool(int numThreads)
    {
        const juce::ScopedLock guard(poolLock);
        threads.reserve(static_cast<std::size_t>(numThreads));
        for (int i = 0; i < numThreads; ++i)
        {
            threads.push_back(std::make_unique<RenderThread>(*this));
            // A thread that does not start leaves its jobs to the poster, which still renders them.
            obx::platform::startRealtimeThreadWithFallback(*threads.back(), realtimePriority);
        }
    }

    ~RenderThreadPool()
    {
        // Stop outside the lock: a thread may need it once more to finish its pass.
        for (auto& thread : threads)
            thread->signalThreadShouldExit();
        for (auto& thread : threads)
            thread->notify();
        threads.clear();
    }

    int getNumThreads() const noexcept { return static_cast<int>(threads.size()); }

    // Users are spread over the threads; each keeps its own helper, so that the model a helper
    // renders block after block stays in that core's cache.
    unsigned assignHelper() noexcept { return helperCursor.fetch_add(1, std::memory_order_relaxed); }

    void runBatch(RenderBatch& batch, unsigned firstHelper) noexcept
    {
        batch.remaining.store(batch.numJobs, std::memory_order_relaxed);
        batch.nextJob.store(batch.numJobs, std::memory_order_relaxed);
        batch.posted = Clock::now();
        {
            const juce::ScopedLock guard(poolLock);
            batch.next = batches;
            batches = &batch;
            openJobs.fetch_add(batch.numJobs, std::memory_order_seq_cst);
        }

        wakeThreads(batch.numJobs - 1, firstHelper);

        for (;;)
        {
            const auto index = batch.nextJob.fetch_sub(1, std::memory_order_acq_rel) - 1;
            if (index < 0)
                break;
            openJobs.fetch_sub(1, std::memory_order_relaxed);
            runJob(batch, batch.jobs[static_cast<std::size_t>(index)]);
        }

        // The jobs left are already running on render threads; they end within one render, so
        // a short spin spares the audio thread a sleep and a wake-up.
        const auto spinUntil = std::chrono::steady_clock::now() + maxSpin;
        while (batch.remaining.load(std::memory_order_acquire) > 0)
        {
            for (int i = 0; i < 64; ++i)
                cpuRelax();
            if (std::chrono::steady_clock::now() > spinUntil)
                break;
        }
        // Returns only once the finisher has let go of the event, so the batch may then go.
        batch.done.wait(-1);

        const juce::ScopedLock guard(poolLock);
        for (auto** link = &batches; *link != nullptr; link = &(*link)->next)
        {
            if (*link == &batch)
            {
                *link = batch.next;
                break;
            }
        }
    }

private:
    static constexpr auto maxSpin = std::chrono::microseconds(200);

    bool hasOpenJobs() const noexcept { return openJobs.load(std::memory_order_seq_cst) > 0; }

    // Takes the newest job nobody has taken yet and runs it; false when there is none.
    bool runOneJob(RenderThread& thread) noexcept
    {
        RenderBatch* found = nullptr;
        Job job;
        {
            const juce::ScopedLock guard(poolLock);
            for (auto* batch = batches; batch != nullptr; batch = batch->next)
            {
                const auto index = batch->nextJob.fetch_sub(1, std::memory_order_acq_rel) - 1;
                if (index >= 0)
                {
                    openJobs.fetch_sub(1, std::memory_order_relaxed);
                    found = batch;
                    job = batch->jobs[static_cast<std::size_t>(index)];
                    thread.notePost(batch->posted);
                    break;
                }
            }
        }
        if (found == nullptr)
            return false;
        if (const auto delay = helperDelayForTests.load(std::memory_order_relaxed); delay > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
        runJob(*found, job);
        return true;
    }

    static void runJob(RenderBatch& batch, const Job& job) noexcept
    {
        batch.renderer->render(job.jobIndex, job.channel, job.channel, job.numSamples);
        if (batch.remaining.fetch_sub(1, std::memory_order_acq_rel) == 1)
            batch.done.signal();
    }

    // The poster takes a job itself, so a batch of n jobs needs at most n - 1 helpers; waking
    // every thread for a two-job batch would cost the audio thread a wake-up call per thread.
    // Helpers are the poster's own ones, firstHelper and the threads after it.
    void wakeThreads(int helpers, unsigned firstHelper) noexcept
    {
        const auto count = static_cast<int>(threads.size());
        helpers = std::min(helpers, count);
        if (helpers <= 0)
            return;
        const auto first = static_cast<int>(firstHelper % static_cast<unsigned>(count));
        for (int i = 0; i < helpers; ++i)
        {
            auto& thread = *threads[static_cast<std::size_t>((first + i) % count)];
            if (! thread.isPolling())
                thread.notify();
        }
    }

    juce::CriticalSection poolLock;
    std::vector<std::unique_ptr<RenderThread>> threads;
    RenderBatch* batches = nullptr;
    std::atomic<std::int32_t> openJobs { 0 }; // listed jobs nobody has taken yet
    std::atomic<unsigned> helperCursor { 0 };

public:
    static std::atomic<int> helperDelayForTests; // microseconds
};

template <typename SampleType>
std::atomic<int> ModelRenderer<SampleType>::RenderThreadPool::helperDelayForTests { 0 };

namespace
{
// The process-wide pool and its user count. Users come and go on different threads (engines are
// built on the command thread and deleted there, on a preparing or destroying thread, or on the
// audio thread when the command queue is full), so both change only under this lock.
template <typename SampleType>
struct PoolRegistry
{
    using Pool = typename ModelRenderer<SampleType>::RenderThreadPool;

    std::mutex lock;
    int users = 0;
    std::unique_ptr<Pool> pool;

    static PoolRegistry& get()
    {
        static PoolRegistry registry;
        return registry;
    }

    Pool* acquire()
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (pool == nullptr)
            pool = std::make_unique<Pool>(std::max(1, juce::SystemStats::getNumCpus() - 1));
        ++users;
        return pool.get();
    }

    void release() noexcept
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (--users == 0)
            pool.reset();
    }
};
} // namespace

template <typename SampleType>
ModelRenderer<SampleType>::ModelRenderer(IModelRenderer<SampleType>& rendererToUse)
    : renderer(rendererToUse), pool(PoolRegistry<SampleType>::get().acquire()), firstHelper(pool->assignHelper())
{}

template <typename SampleType>
ModelRenderer<SampleType>::~ModelRenderer()
{
    PoolRegistry<SampleType>::get().release();
}

template <typename SampleType>
void ModelRenderer<SampleType>::renderInPlace(juce::AudioBuffer<SampleType>& buffer, int numSamples) noexcept
{
    const auto numJobs = std::min(renderer.getNumJobs(), buffer.getNumChannels());
    if (numSamples < 1 || numJobs < 1)
        return;

    // Channel pointers are taken here, once: the jobs then only write samples.
    constexpr auto maxJobs = RenderThreadPool::maxJobsPerBatch;
    for (int firstJob = 0; firstJob < numJobs; firstJob += maxJobs)
    {
        typename RenderThreadPool::RenderBatch batch;
        batch.renderer = &renderer;
        batch.numJobs = std::min(maxJobs, numJobs - firstJob);
        for (int i = 0; i < batch.numJobs; ++i)
            batch.jobs[static_cast<std::size_t>(i)]
                = { firstJob + i, buffer.getWritePointer(firstJob + i), numSamples };
        pool->runBatch(batch, firstHelper);
    }
}

template <typename SampleType>
void ModelRenderer<SampleType>::setHelperDelayForTests(std::chrono::microseconds delay)
{
    RenderThreadPool::helperDelayForTests.store(static_cast<int>(delay.count()), std::memory_order_relaxed);
}

template <typename SampleType>
int ModelRenderer<SampleType>::getNumPoolThreads()
{
    auto& registry = PoolRegistry<SampleType>::get();
    const std::lock_guard<std::mutex> guard(registry.lock);
    return registry.pool != nullptr ? registry.pool->getNumThreads() : 0;
}

template class ModelRenderer<float>;
} // namespace nmdl
