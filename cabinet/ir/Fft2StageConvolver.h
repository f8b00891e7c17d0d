#pragma once

#include "cabinet/FftConvolver.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

namespace cnv
{
// Zero-latency convolution of a long response in two stages. The head, the first T samples of
// the response, runs at the call block size. The rest runs in blocks of T: its first T samples
// (the tail) when an input block of T is complete, everything after them (the background tail)
// one block of T ahead of when its output is due, which leaves a whole block of time for it.
// Here the background tail runs at once, on the calling thread; Fft2StageConvolver moves it
// to a worker thread.
class Fft2StageConvolverBase
{
public:
    Fft2StageConvolverBase();
    virtual ~Fft2StageConvolverBase();

    Fft2StageConvolverBase(const Fft2StageConvolverBase&) = delete;
    Fft2StageConvolverBase& operator=(const Fft2StageConvolverBase&) = delete;

    // The response is used as given (no trim, no resampling, no gain). tailBlockSize 0 picks
    // T = the power of two at or above 8 x blockSize, at least 1024. Not to be called while a
    // worker computes.
    void prepare(const float* response, std::size_t length, int blockSize, int tailBlockSize = 0);

    // Any count; input and output may be the same array. Never allocates.
    void process(const float* input, float* output, std::size_t count) noexcept;

    // Drops every stage and buffer: the output is silence until the next prepare.
    void reset();

    std::size_t getTailBlockSize() const noexcept { return tailBlockSize; }
    static std::size_t chooseTailBlockSize(int blockSize) noexcept;

protected:
    // Hands the background tail its input block; the result is due at the next block boundary.
    virtual void startBackgroundProcessing();
    virtual void waitForBackgroundProcessing();
    // The background tail's work: its input block into its output block.
    void doBackgroundProcessing() noexcept;

private:
    std::unique_ptr<FftConvolver> head;
    std::unique_ptr<FftConvolver> tail;
    std::unique_ptr<FftConvolver> backgroundTail;
    ConvolverBuffer<float> tailInput;     // the input block of T being filled
    ConvolverBuffer<float> tailOutput;    // the tail's share of the current block of T
    ConvolverBuffer<float> precalculated; // the background tail's share of the current block of T
    ConvolverBuffer<float> backgroundInput;
    ConvolverBuffer<float> backgroundOutput;
    std::size_t tailBlockSize = 0;
    std::size_t tailPosition = 0;
    bool hasTail = false;
    bool hasBackgroundTail = false;
};

// The background tail on a worker thread: a start hook that wakes it, a wait hook that waits
// for it to finish with no time-out.
class Fft2StageConvolver : public Fft2StageConvolverBase
{
public:
    Fft2StageConvolver();
    ~Fft2StageConvolver() override;

protected:
    void startBackgroundProcessing() override;
    void waitForBackgroundProcessing() override;

private:
    void work();

    std::mutex mutex;
    std::condition_variable condition;
    bool processRequested = false;
    bool exitRequested = false;
    std::thread worker;
};
} // namespace cnv
