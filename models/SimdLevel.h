#pragma once

namespace nmdl::simd
{

/** Instruction sets the hot model loops are built for; the baseline is SSE2. */
enum class Level
{
    baseline,
    avx2 // AVX2 with FMA
};

/** The best level this processor runs. */
Level detectedLevel() noexcept;

/** The level new models and the shared activations use: detected, capped by limitLevel(). */
Level activeLevel() noexcept;

/** Caps the active level, so that tests and benchmarks can run the baseline path on any machine. */
void limitLevel(Level maximum) noexcept;

} // namespace nmdl::simd
