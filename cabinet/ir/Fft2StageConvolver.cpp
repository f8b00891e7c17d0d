/*
 * Splits a response into up to three parts and sums their outputs, so short calls are answered at
 * once while the long remainder is computed in large blocks. prepare cuts the response, process
 * gathers input until a block is full, and what is computed at that boundary is mixed in during
 * later blocks. From the start hook until the wait hook returns, the background buffers belong to
 * whoever computes the last part.
 */
#include "cabinet/ir/Fft2StageConvolver.h"

#include <algorithm>
#include <cstring>

namespace cnv
{
namespace
{
// Any rate: response and processing share it, so nothing is resampled or scaled.
constexpr double nominalRate = 48000.0;

// Trim and normalising are off because the parts must add up to the given response: a part trimmed
// or scaled by itself would no longer fit the others.
std::unique_ptr<FftConvolver> makeStage(const float* samples, std::size_t length, int blockSize)
{
    auto stage = std::make_unique<FftConvolver>();
    stage->setTrimEnabled(false);
    stage->setNormaliseEnabled(false);
    stage->setImpulseResponse(samples, static_cast<int>(length), nominalRate);
    stage->prepare(nominalRate, blockSize);
    return stage;
}
} // namespace

Fft2StageConvolverBase::Fft2StageConvolverBase() = default;

Fft2StageConvolverBase::~Fft2StageConvolverBase()
{
    // Here reset calls the base's empty wait hook, so a subclass must have ended its worker in its
    // own destructor.
    reset();
}

// Doubles from 1024: a block of 64 needs 512 and gets 1024, a block of 300 needs 2400 and gets
// 4096.
std::size_t Fft2StageConvolverBase::chooseTailBlockSize(int blockSize) noexcept
{
    std::size_t size = 1024;
    while (size < 8 * static_cast<std::size_t>(std::max(1, blockSize)))
        size *= 2;
    return size;
}

// With T = 1024 and 5000 samples, the head gets 0 to 1023, the tail 1024 to 2047 and the
// background tail the last 2952. A requested T is used without rounding.
void Fft2StageConvolverBase::prepare(const float* response, std::size_t length, int blockSize, int requestedTailBlock)
{
    reset();
    if (blockSize <= 0)
        return;

    const auto T
        = requestedTailBlock > 0 ? static_cast<std::size_t>(requestedTailBlock) : chooseTailBlockSize(blockSize);
    tailBlockSize = T;
    head = makeStage(response, std::min(length, T), blockSize);

    hasTail = length > T;
    hasBackgroundTail = length > 2 * T;
    if (! hasTail)
        return;

    tail = makeStage(response + T, std::min(length, 2 * T) - T, static_cast<int>(T));
    tailInput.resize(T);
    tailOutput.resize(T);
    precalculated.resize(T);
    if (hasBackgroundTail)
    {
        backgroundTail = makeStage(response + 2 * T, length - 2 * T, static_cast<int>(T));
        backgroundInput.resize(T);
        backgroundOutput.resize(T);
    }
}

void Fft2StageConvolverBase::process(const float* input, float* output, std::size_t count) noexcept
{
    if (head == nullptr)
    {
        std::fill(output, output + count, 0.0f);
        return;
    }
    if (! hasTail)
    {
        head->process(input, output, count);
        return;
    }

    const auto T = tailBlockSize;
    while (count > 0)
    {
        // Ends each chunk at the block boundary: with T = 1024, position 1000 and 512 samples to
        // go, the chunks are 24 and 488.
        const auto chunk = std::min(count, T - tailPosition);
        // Keep the input before the head may overwrite it in place.
        std::memcpy(tailInput.get() + tailPosition, input, chunk * sizeof(float));
        head->process(input, output, chunk);
        const auto* tailShare = tailOutput.get() + tailPosition;
        const auto* backgroundShare = precalculated.get() + tailPosition;
        for (std::size_t i = 0; i < chunk; ++i)
            output[i] += tailShare[i] + backgroundShare[i];

        input += chunk;
        output += chunk;
        count -= chunk;
        tailPosition += chunk;
        if (tailPosition < T)
            continue;

        // A block of T is complete: the tail's share of it is due during the next block, the
        // background tail's during the one after.
        tailPosition = 0;
        tail->process(tailInput.get(), tailOutput.get(), T);
        if (hasBackgroundTail)
        {
            // The order matters: the wait frees both background buffers, the old result is taken
            // out before the next run overwrites it, and the new input is in place before the
            // start.
            waitForBackgroundProcessing();
            std::memcpy(precalculated.get(), backgroundOutput.get(), T * sizeof(float));
            std::memcpy(backgroundInput.get(), tailInput.get(), T * sizeof(float));
            startBackgroundProcessing();
        }
    }
}

void Fft2StageConvolverBase::reset()
{
    waitForBackgroundProcessing();
    for (auto* stage : { head.get(), tail.get(), backgroundTail.get() })
        if (stage != nullptr)
            stage->reset();
    for (auto* buffer : { &tailInput, &tailOutput, &precalculated, &backgroundInput, &backgroundOutput })
        buffer->resize(0);
    tailBlockSize = 0;
    tailPosition = 0;
    hasTail = hasBackgroundTail = false;
}

void Fft2StageConvolverBase::startBackgroundProcessing()
{
    doBackgroundProcessing();
}

void Fft2StageConvolverBase::waitForBackgroundProcessing()
{}

void Fft2StageConvolverBase::doBackgroundProcessing() noexcept
{
    // A stage from an earlier prepare can outlive reset; the emptied input buffer marks it as out
    // of use.
    if (backgroundTail != nullptr && backgroundInput.size() > 0)
        backgroundTail->process(backgroundInput.get(), backgroundOutput.get(), backgroundInput.size());
}

// The thread is the last member declared, so the mutex, the condition and the flags exist before
// it starts.
Fft2StageConvolver::Fft2StageConvolver() : worker([this] { work(); })
{}

Fft2StageConvolver::~Fft2StageConvolver()
{
    waitForBackgroundProcessing();
    {
        const std::lock_guard<std::mutex> lock(mutex);
        exitRequested = true;
    }
    condition.notify_all();
    worker.join();
}

// The flag changes under the mutex, so the worker cannot miss it between testing the condition and
// falling asleep.
void Fft2StageConvolver::startBackgroundProcessing()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        processRequested = true;
    }
    condition.notify_all();
}

// processRequested stays true until the run has finished, so this covers waiting and running work
// and returns at once when there is none.
void Fft2StageConvolver::waitForBackgroundProcessing()
{
    std::unique_lock<std::mutex> lock(mutex);
    condition.wait(lock, [this] { return ! processRequested; });
}

void Fft2StageConvolver::work()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;)
    {
        condition.wait(lock, [this] { return processRequested || exitRequested; });
        if (exitRequested)
            return;
        // Computes without the mutex; the flag alone keeps the other thread off the buffers.
        lock.unlock();
        doBackgroundProcessing();
        lock.lock();
        processRequested = false;
        condition.notify_all();
    }
}
} // namespace cnv
