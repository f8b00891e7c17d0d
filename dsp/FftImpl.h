#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace obx::fft
{
// Real-input FFT with a split spectrum: bin k (0..N/2) has its real part in re[k] and its
// imaginary part in im[k]; im[0] and im[N/2] are 0 after a forward transform. The forward
// transform is unscaled; the inverse scales by 1/N so that it undoes the forward one.
//
// The same design serves two owners (the spectrum analyser and the convolver), each in its
// own namespace; the Tag keeps the two types apart while they share one body.
template <typename Tag>
class BasicFftImpl
{
public:
    // Transform backend. A size set-up allocates everything a transform needs, so transforms
    // never allocate.
    class FFTCalc
    {
    public:
        virtual ~FFTCalc() = default;
        // Returns false for a size the backend cannot handle; the backend is then left empty.
        virtual bool init(std::uint64_t size) = 0;
        virtual void forward(const float* input, float* re, float* im) = 0;
        virtual void inverse(const float* re, const float* im, float* output, bool scale) = 0;
    };

    BasicFftImpl();
    virtual ~BasicFftImpl();

    BasicFftImpl(const BasicFftImpl&) = delete;
    BasicFftImpl& operator=(const BasicFftImpl&) = delete;

    // Sets the transform size N. The same size again keeps every buffer; 0 frees them. Sizes
    // must be even and at least 2 (odd sizes have no Nyquist bin): any other size is refused,
    // leaving the object at size 0, and false is returned.
    bool init(std::uint64_t size);

    std::uint64_t getSize() const noexcept { return size; }
    std::uint64_t getNumBins() const noexcept { return bins; }

    // re and im each need room for N/2 + 1 floats; no alignment is required.
    void forward(const float* input, float* re, float* im);
    void inverse(const float* re, const float* im, float* output);

    // Writes N/2 + 1 magnitudes sqrt(re^2 + im^2) of the forward transform of N input samples.
    void magnitudes(const float* input, float* output);

private:
    std::unique_ptr<FFTCalc> backend;
    std::uint64_t size = 0;
    std::uint64_t bins = 0;
    std::vector<float> realParts;
    std::vector<float> imagParts;
};

// Single-precision backend over FFTW. Plans are made in init, once per size, under a
// process-wide mutex (the FFTW planner is not thread-safe); executing a plan is.
template <typename Tag>
class BasicPfFFT : public BasicFftImpl<Tag>::FFTCalc
{
public:
    BasicPfFFT() = default;
    ~BasicPfFFT() override;

    bool init(std::uint64_t size) override;
    void forward(const float* input, float* re, float* im) override;
    void inverse(const float* re, const float* im, float* output, bool scale) override;

    std::uint64_t getSize() const noexcept { return size; }
    // Start of the backend's own input array (lets tests see whether buffers were kept).
    const float* getInputArray() const noexcept { return inputArray; }

private:
    void release() noexcept;

    bool complexTransform = false;
    std::uint64_t size = 0;
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
    float* inputArray = nullptr;  // N real samples into the forward transform
    float* workArray = nullptr;   // N + 2 floats: the interleaved spectrum between the two
    float* outputArray = nullptr; // N real samples out of the inverse transform
};

struct ConvolutionFftTag;
struct AnalyserFftTag;

extern template class BasicFftImpl<ConvolutionFftTag>;
extern template class BasicFftImpl<AnalyserFftTag>;
extern template class BasicPfFFT<ConvolutionFftTag>;
extern template class BasicPfFFT<AnalyserFftTag>;
} // namespace obx::fft

namespace cnv
{
using FftImpl = obx::fft::BasicFftImpl<obx::fft::ConvolutionFftTag>;
using PfFFT = obx::fft::BasicPfFFT<obx::fft::ConvolutionFftTag>;
} // namespace cnv

namespace cmn
{
using FftImpl = obx::fft::BasicFftImpl<obx::fft::AnalyserFftTag>;
using PfFFT = obx::fft::BasicPfFFT<obx::fft::AnalyserFftTag>;
} // namespace cmn
