/*
 * Applies activation functions to float arrays in place and finds them by name or id.
 * activationFromName gives an id, Activation::get turns it into a pointer to a shared constant
 * object, and apply overwrites the caller's data. The one changeable state is useFastTanh, read
 * during get, so a pointer fetched earlier keeps its function when the flag changes.
 */
#include "models/Activation.h"

#include "models/SimdLevel.h"
#include "models/WaveNetKernel.h"

#include <cmath>

namespace nmdl
{

std::atomic<bool> Activation::useFastTanh { false };

namespace
{
// get hands out the addresses of these objects, so callers must not delete them.
const ActivationTanh tanhInstance;
const ActivationHardTanh hardTanhInstance;
const ActivationFastTanh fastTanhInstance;
const ActivationReLU reluInstance;
const ActivationLeakyReLU leakyReluInstance;
const ActivationSigmoid sigmoidInstance;
} // namespace

int activationFromName(std::string_view name) noexcept
{
    // Matching is exact, including case: "HardTanh" gives 0, for which get returns nullptr.
    if (name == "Tanh")
        return activationId::tanh;
    if (name == "Hardtanh")
        return activationId::hardTanh;
    if (name == "Fasttanh")
        return activationId::fastTanh;
    if (name == "ReLU")
        return activationId::relu;
    if (name == "LeakyReLU")
        return activationId::leakyRelu;
    if (name == "Sigmoid")
        return activationId::sigmoid;
    return 0;
}

// The sign comes from x alone, as the denominator stays positive. For x = 1 this is about 6.6255 /
// 8.6966 = 0.7618, against 0.7616 for the true tanh.
float fastTanh(float x) noexcept
{
    // The vector versions in the kernels evaluate exactly these operations, in this order.
    const float a = std::fabs(x);
    const float s = x * x;
    const double xd = x, ad = a, sd = s;
    const double numerator
        = xd * ((0.821226666969744 * ad + 0.893229853513558) * sd + 2.45550750702956 * ad + 2.45550750702956);
    const float d = std::fabs((x * 0.8146427f) * a + x);
    const double denominator = 2.44506634652299 + (sd + 2.44506634652299) * static_cast<double>(d);
    return static_cast<float>(numerator / denominator);
}

const Activation* Activation::get(int id) noexcept
{
    switch (id)
    {
        case activationId::tanh:
            // Relaxed order is enough because the flag announces no other data.
            if (useFastTanh.load(std::memory_order_relaxed))
                return &fastTanhInstance;
            return &tanhInstance;
        case activationId::hardTanh: return &hardTanhInstance;
        case activationId::fastTanh: return &fastTanhInstance;
        case activationId::relu: return &reluInstance;
        case activationId::leakyRelu: return &leakyReluInstance;
        case activationId::sigmoid: return &sigmoidInstance;
        default: return nullptr;
    }
}

void ActivationTanh::apply(float* data, int count) const noexcept
{
    for (int i = 0; i < count; ++i)
        data[i] = std::tanh(data[i]);
}

void ActivationHardTanh::apply(float* data, int count) const noexcept
{
    // fmax drops a NaN in favour of -1, so NaN input comes out as -1.
    for (int i = 0; i < count; ++i)
        data[i] = std::fmin(1.0f, std::fmax(-1.0f, data[i]));
}

void ActivationFastTanh::apply(float* data, int count) const noexcept
{
    wavenet::kernel::fastTanh(simd::activeLevel(), data, count);
}

void ActivationReLU::apply(float* data, int count) const noexcept
{
    // NaN fails the comparison and becomes 0.
    for (int i = 0; i < count; ++i)
        data[i] = data[i] > 0.0f ? data[i] : 0.0f;
}

void ActivationLeakyReLU::apply(float* data, int count) const noexcept
{
    for (int i = 0; i < count; ++i)
        data[i] = data[i] > 0.0f ? data[i] : 0.01f * data[i];
}

void ActivationSigmoid::apply(float* data, int count) const noexcept
{
    // A very negative input such as -100 overflows exp to infinity, which gives 0.
    for (int i = 0; i < count; ++i)
        data[i] = 1.0f / (1.0f + std::exp(-data[i]));
}

} // namespace nmdl
