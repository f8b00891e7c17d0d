#pragma once

#include <atomic>
#include <string_view>

namespace nmdl
{

/** Activation ids as stored in model data. */
namespace activationId
{
constexpr int tanh = 1;
constexpr int hardTanh = 2;
constexpr int fastTanh = 3;
constexpr int relu = 4;
constexpr int leakyRelu = 5;
constexpr int sigmoid = 6;
} // namespace activationId

/** The id of an activation name as written in model descriptions("Tanh" ...), 0 when unknown. */
int activationFromName(std::string_view name) noexcept;

/** The rational tanh approximation used by the models(no clamp: it exceeds 1 slightly). */
float fastTanh(float x) noexcept;

/**
    An element-wise activation applied in place. Each kind has one stateless, process-wide instance,
    shared by every model and thread.
*/
class Activation
{
public:
    virtual ~Activation() = default;

    virtual void apply(float* data, int count) const noexcept = 0;

    /** The shared instance of an activation id, or nullptr for an id outside 1 to 6. */
    static const Activation* get(int id) noexcept;

    /** When set, id 1 ("Tanh") runs as the fast approximation. The amplifier stage sets it once. */
    static std::atomic<bool> useFastTanh;
};

class ActivationTanh final : public Activation
{
public:
    void apply(float* data, int count) const noexcept override;
};

class ActivationHardTanh final : public Activation
{
public:
    void apply(float* data, int count) const noexcept override;
};

class ActivationFastTanh final : public Activation
{
public:
    void apply(float* data, int count) const noexcept override;
};

class ActivationReLU final : public Activation
{
public:
    void apply(float* data, int count) const noexcept override;
};

class ActivationLeakyReLU final : public Activation
{
public:
    void apply(float* data, int count) const noexcept override;
};

class ActivationSigmoid final : public Activation
{
public:
    void apply(float* data, int count) const noexcept override;
};

} // namespace nmdl
