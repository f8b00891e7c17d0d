/*
 * Runs real FFTs of one even length through single-precision FFTW, on aligned arrays the backend
 * owns. init makes the arrays and plans; while the length is zero, the transforms return without
 * writing their outputs. Each transform copies the caller's data in, executes a plan bound to
 * those arrays and copies the result out, so callers' buffers need no special alignment. Forward
 * and inverse share one work array, so an object can serve just one call at a time.
 */
#include "dsp/FftImpl.h"

#include <fftw3.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace obx::fft
{
namespace
{
// The FFTW planner keeps global state: every plan creation and destruction in the process goes
// through this one mutex. Executing a finished plan needs no lock.
std::mutex& plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

constexpr std::size_t bufferAlignment = 64;

float* allocateZeroed(std::size_t count)
{
    // aligned_alloc wants a multiple of the alignment, so the size is rounded up: 10 floats (40
    // bytes) take 64 bytes, 17 floats (68 bytes) take 128.
    const auto bytes = (count * sizeof(float) + bufferAlignment - 1) / bufferAlignment * bufferAlignment;
    auto* memory = static_cast<float*>(std::aligned_alloc(bufferAlignment, bytes));
    if (memory == nullptr)
        throw std::bad_alloc();
    std::memset(memory, 0, bytes);
    return memory;
}

fftwf_plan asPlan(void* plan)
{
    return static_cast<fftwf_plan>(plan);
}
} // namespace

template <typename Tag>
BasicPfFFT<Tag>::~BasicPfFFT()
{
    release();
}

// Also cleans up a half-built init: each plan is tested separately, and free accepts null.
// Resetting everything makes a second call harmless.
template <typename Tag>
void BasicPfFFT<Tag>::release() noexcept
{
    if (forwardPlan != nullptr || inversePlan != nullptr)
    {
        const std::lock_guard<std::mutex> lock(plannerMutex());
        if (forwardPlan != nullptr)
            fftwf_destroy_plan(asPlan(forwardPlan));
        if (inversePlan != nullptr)
            fftwf_destroy_plan(asPlan(inversePlan));
    }
    forwardPlan = inversePlan = nullptr;
    std::free(inputArray);
    std::free(workArray);
    std::free(outputArray);
    inputArray = workArray = outputArray = nullptr;
    size = 0;
}

template <typename Tag>
bool BasicPfFFT<Tag>::init(std::uint64_t newSize)
{
    if (newSize == size)
        return true;

    // The old length is given up before the new one is checked, so a rejected length leaves the
    // object empty.
    release();

    if (newSize == 0)
        return true;
    // An even length gives the spectrum a Nyquist bin at n / 2; the upper limit keeps n within the
    // int FFTW takes.
    if (newSize < 2 || newSize % 2 != 0 || newSize > (1u << 30))
        return false;

    const auto n = static_cast<std::size_t>(newSize);
    inputArray = allocateZeroed(n);
    // Room for n / 2 + 1 complex bins: n = 8 gives 5 bins, 10 floats.
    workArray = allocateZeroed(n + 2);
    outputArray = allocateZeroed(n);

    {
        const std::lock_guard<std::mutex> lock(plannerMutex());
        // Estimated plans: deterministic, and made in microseconds so that engine builds stay
        // quick; the planner never touches the arrays with this flag.
        forwardPlan = fftwf_plan_dft_r2c_1d(
            static_cast<int>(n), inputArray, reinterpret_cast<fftwf_complex*>(workArray), FFTW_ESTIMATE);
        inversePlan = fftwf_plan_dft_c2r_1d(
            static_cast<int>(n), reinterpret_cast<fftwf_complex*>(workArray), outputArray, FFTW_ESTIMATE);
    }

    if (forwardPlan == nullptr || inversePlan == nullptr)
    {
        release();
        return false;
    }

    // Set last, so a nonzero size means that both plans and all arrays exist.
    size = newSize;
    return true;
}

template <typename Tag>
void BasicPfFFT<Tag>::forward(const float* input, float* re, float* im)
{
    if (size == 0)
        return;

    const auto n = static_cast<std::size_t>(size);
    std::memcpy(inputArray, input, n * sizeof(float));
    fftwf_execute(asPlan(forwardPlan));

    // re and im each need n / 2 + 1 places.
    const auto half = n / 2;
    for (std::size_t k = 0; k <= half; ++k)
    {
        re[k] = workArray[2 * k];
        im[k] = workArray[2 * k + 1];
    }
    // DC and Nyquist are real; make them exactly so.
    im[0] = 0.0f;
    im[half] = 0.0f;
}

template <typename Tag>
void BasicPfFFT<Tag>::inverse(const float* re, const float* im, float* output, bool scale)
{
    if (size == 0)
        return;

    const auto n = static_cast<std::size_t>(size);
    const auto half = n / 2;
    for (std::size_t k = 0; k <= half; ++k)
    {
        workArray[2 * k] = re[k];
        workArray[2 * k + 1] = im[k];
    }
    // The imaginary parts of DC and Nyquist carry nothing in a real signal's spectrum.
    workArray[1] = 0.0f;
    workArray[2 * half + 1] = 0.0f;

    // A complex-to-real plan may overwrite its input, so the work array is refilled for every
    // call.
    fftwf_execute(asPlan(inversePlan));

    if (scale)
    {
        // FFTW does not normalise: with n = 8, a constant 1 comes back as 8 until multiplied by
        // 1/8.
        const float factor = 1.0f / static_cast<float>(n);
        for (std::size_t i = 0; i < n; ++i)
            output[i] = outputArray[i] * factor;
    }
    else
    {
        std::memcpy(output, outputArray, n * sizeof(float));
    }
}

template <typename Tag>
BasicFftImpl<Tag>::BasicFftImpl() : backend(std::make_unique<BasicPfFFT<Tag>>())
{}

template <typename Tag>
BasicFftImpl<Tag>::~BasicFftImpl() = default;

template <typename Tag>
bool BasicFftImpl<Tag>::init(std::uint64_t newSize)
{
    if (! backend->init(newSize))
    {
        backend->init(0);
        size = bins = 0;
        realParts.clear();
        imagParts.clear();
        return false;
    }

    size = newSize;
    // Zero is handled apart, as the formula would give one bin.
    bins = newSize == 0 ? 0 : newSize / 2 + 1;
    realParts.resize(static_cast<std::size_t>(newSize));
    imagParts.resize(static_cast<std::size_t>(newSize));
    return true;
}

template <typename Tag>
void BasicFftImpl<Tag>::forward(const float* input, float* re, float* im)
{
    backend->forward(input, re, im);
}

template <typename Tag>
void BasicFftImpl<Tag>::inverse(const float* re, const float* im, float* output)
{
    backend->inverse(re, im, output, true);
}

template <typename Tag>
void BasicFftImpl<Tag>::magnitudes(const float* input, float* output)
{
    if (size == 0)
        return;

    // Magnitudes are unscaled, and the scratch spectrum is overwritten by each call.
    backend->forward(input, realParts.data(), imagParts.data());
    for (std::uint64_t k = 0; k < bins; ++k)
        output[k] = std::sqrt(realParts[k] * realParts[k] + imagParts[k] * imagParts[k]);
}

// The member definitions are in this source file, so a further tag needs its own instantiations
// here to link.
template class BasicFftImpl<ConvolutionFftTag>;
template class BasicFftImpl<AnalyserFftTag>;
template class BasicPfFFT<ConvolutionFftTag>;
template class BasicPfFFT<AnalyserFftTag>;
} // namespace obx::fft
