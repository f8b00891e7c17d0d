#include "tools/host/RealtimeSuppressions.h"

#include <gtest/gtest.h>

namespace
{
using obx::host::RealtimeSuppressions;
using obx::host::StackSymbols;
using obx::host::realtime::CallKind;
using obx::host::realtime::CallSite;

using Frames = std::vector<StackSymbols::Frame>;

StackSymbols::Frame runtime(const char* function)
{
    StackSymbols::Frame frame;
    frame.library = "libstdc++.so.6";
    frame.functions.add(function);
    frame.runtime = true;
    return frame;
}

// One frame of the plug-in: its functions innermost first, as addr2line names them (a build without
// debug information knows only the outermost, real function of each frame).
StackSymbols::Frame plugin(juce::StringArray functions)
{
    StackSymbols::Frame frame;
    frame.library = "libBrevane-Obsidianox.so";
    frame.functions = std::move(functions);
    return frame;
}

const char* const renderInPlace = "nmdl::ModelRenderer<float>::renderInPlace(juce::AudioBuffer<float>&, int)";
const char* const runBatch = "nmdl::ModelRenderer<float>::RenderThreadPool::runBatch(nmdl::ModelRenderer<float>::"
                             "RenderThreadPool::RenderBatch&, unsigned int)";
const char* const runJob = "nmdl::ModelRenderer<float>::RenderThreadPool::runJob(nmdl::ModelRenderer<float>::"
                           "RenderThreadPool::RenderBatch&, nmdl::ModelRenderer<float>::RenderThreadPool::Job const&)";
const char* const pairRender = "nmdl::VelModelFilter::ModelPair::render(int, float const*, float*, int)";
const char* const renderParallel = "nmdl::VelModelFilter::ModelPair::renderParallel(float const*, float*, int)";
const char* const waveNet = "nmdl::wavenet::WaveNet::process(float const*, float*, int)";

class RealtimeSuppressionsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(suppressions.load(juce::File(OBX_REALTIME_SUPPRESSIONS)), ""); }

    bool suppressed(CallKind kind, const Frames& frames) const
    {
        CallSite site;
        site.kind = kind;
        return suppressions.match(site, frames).isNotEmpty();
    }

    RealtimeSuppressions suppressions;
};

// The pool's own lock, wake-ups and waits are accepted however the build inlined them: with debug
// information (every inlined function named) and without (the blocking call seen straight from
// the outermost function the pool's code was inlined into).
TEST_F(RealtimeSuppressionsTest, PoolWaitsAndLocksAreAcceptedInEveryBuildType)
{
    const auto condition = runtime("std::condition_variable::wait(std::unique_lock<std::mutex>&)");
    const auto outer = plugin({ renderParallel });
    const std::vector<std::pair<CallKind, Frames>> cases {
        // With debug information: the event's wait, then the batch run inlined into renderInPlace.
        { CallKind::wait, { condition, plugin({ "juce::WaitableEvent::wait(int) const" }),
                              plugin({ runBatch, renderInPlace }), outer } },
        // Optimised with link-time inlining, no debug information: JUCE's event and the batch run
        // are gone into renderInPlace.
        { CallKind::wait, { condition, plugin({ renderInPlace }), outer } },
        { CallKind::lock, { plugin({ renderInPlace }), outer } },
        // Waking a helper takes the event's mutex inside JUCE.
        { CallKind::lock, { plugin({ "juce::WaitableEvent::signal() const", "juce::Thread::notify() const" }),
                              plugin({ runBatch }), outer } },
        { CallKind::lock, { plugin({ "juce::Thread::notify() const" }), plugin({ renderInPlace }), outer } },
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_TRUE(suppressed(cases[i].first, cases[i].second)) << "case " << i;
}

// An allocation added inside a suppressed path is still reported, in the pool itself (no entry
// accepts heap calls there) and in the models its jobs render, in both build shapes; so is a lock
// of our own code that a job runs, even where the compiler inlined it into the pool's frame.
TEST_F(RealtimeSuppressionsTest, AllocationsAndOwnLocksInsideThePoolAreStillReported)
{
    const auto operatorNew = runtime("operator new(unsigned long)");
    const auto mutexLock = runtime("__gthread_mutex_lock(pthread_mutex_t*)");
    const auto outer = plugin({ renderParallel });
    const std::vector<std::pair<CallKind, Frames>> cases {
        { CallKind::heap, { operatorNew, plugin({ runBatch, renderInPlace }), outer } },
        { CallKind::heap, { operatorNew, plugin({ renderInPlace }), outer } },
        { CallKind::heap, { operatorNew, plugin({ waveNet }), plugin({ pairRender }),
                              plugin({ runJob, runBatch, renderInPlace }), outer } },
        { CallKind::heap, { operatorNew, plugin({ waveNet }), plugin({ renderInPlace }), outer } },
        { CallKind::lock, { mutexLock, plugin({ waveNet }), plugin({ pairRender }), plugin({ runJob }), outer } },
        { CallKind::lock, { mutexLock, plugin({ waveNet }), plugin({ renderInPlace }), outer } },
        { CallKind::lock, { mutexLock, plugin({ pairRender, runJob, runBatch, renderInPlace }), outer } },
        { CallKind::wait,
            { plugin({ "juce::WaitableEvent::wait(int) const" }), plugin({ waveNet }), plugin({ renderInPlace }) } },
        // Unknown code between the call and the pool ends the search.
        { CallKind::lock, { plugin({}), plugin({ renderInPlace }) } },
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_FALSE(suppressed(cases[i].first, cases[i].second)) << "case " << i;
}

TEST_F(RealtimeSuppressionsTest, AComponentEntryNeedsItsText)
{
    const auto file = juce::File::createTempFile(".supp");
    file.replaceWithText("lock within   \n");
    RealtimeSuppressions broken;
    EXPECT_NE(broken.load(file), "");
    file.deleteFile();
}
} // namespace
