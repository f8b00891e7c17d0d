#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <chrono>

namespace nmdl
{
// Work that splits into independent jobs; job i renders one channel in place.
template <typename SampleType>
class IModelRenderer
{
public:
    virtual ~IModelRenderer() = default;

    virtual int getNumJobs() const = 0;
    virtual void render(int job, const SampleType* input, SampleType* output, int numSamples) = 0;
};

// Binds one renderer to the process-wide pool of render threads, so that its jobs run at the
// same time: the pool's threads and the calling thread take jobs until all are done. The pool
// exists while any ModelRenderer does; creating and destroying renderers is safe from any
// thread. Its threads run at the highest real-time priority the system grants, otherwise as
// normal threads of the highest priority.
template <typename SampleType>
class ModelRenderer
{
public:
    class RenderThreadPool;

    // Registers a user of the pool, creating the pool for the first one (may throw when the
    // pool cannot be created; nothing is registered then).
    explicit ModelRenderer(IModelRenderer<SampleType>& renderer);
    // Releases the user; the last one stops and deletes the pool.
    ~ModelRenderer();

    ModelRenderer(const ModelRenderer&) = delete;
    ModelRenderer& operator=(const ModelRenderer&) = delete;

    // Runs job i on channel i of the buffer, in place, for every job of the renderer, and
    // returns once all are finished. The buffer needs a channel per job. Allocates nothing.
    // Never inlined, so that a stack shows the pool's own waits whatever the build.
    [[gnu::noinline]] void renderInPlace(juce::AudioBuffer<SampleType>& buffer, int numSamples) noexcept;

    // Render threads of the current pool, 0 when there is none.
    static int getNumPoolThreads();

    // Tests: every job a render thread takes starts this much later (0 to stop), as on a machine
    // that is slow to schedule the helper.
    static void setHelperDelayForTests(std::chrono::microseconds delay);

private:
    IModelRenderer<SampleType>& renderer;
    RenderThreadPool* pool;
    unsigned firstHelper; // the pool thread woken to help with this renderer's jobs
};

extern template class ModelRenderer<float>;
} // namespace nmdl
