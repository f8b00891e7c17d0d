#pragma once

#include "ReferenceModels.h"
#include "models/ModelDescription.h"
#include "models/NeuralModel.h"
#include "models/SimdLevel.h"
#include "models/WaveNet.h"

#include <cstdint>
#include <vector>

namespace fixtures
{

/** The layer arrays of the embedded amplifier captures. */
std::vector<nmdl::wavenet::LayerArrayParams> embeddedLayout();

/** A WaveNet record of the embedded layout: 6,554 small random weights, the last one 0.02. */
nmdl::ModelDescription embeddedDescription(unsigned seed);

nmdl::ModelDescription linearDescription(int receptiveField, bool bias, std::vector<float> weights);

std::vector<reference::WaveNetArray> toReference(const std::vector<nmdl::wavenet::LayerArrayParams>& arrays);

/** Uniform values in [-scale, scale]. */
std::vector<float> randomValues(size_t count, unsigned seed, float scale);

/** A guitar-like test signal: decaying partials plus a little noise, peaks around 0.5. */
std::vector<float> testSignal(size_t count, unsigned seed);

/** Renders the whole input through the model, cycling through the given block sizes. */
std::vector<float> render(
    nmdl::NeuralModel& model, const std::vector<float>& input, const std::vector<int>& blockSizes);

/** Largest |a - b| relative to the largest |b| (taken as at least 0.001). */
double relativeError(const std::vector<float>& actual, const std::vector<double>& expected);

/** Index of the first sample where a and b differ (or differ in length), -1 when identical. */
long firstDifference(const std::vector<float>& a, const std::vector<float>& b);

/** Caps the instruction set for models built while it lives. */
class ScopedSimdLevel
{
public:
    explicit ScopedSimdLevel(nmdl::simd::Level level) { nmdl::simd::limitLevel(level); }
    ~ScopedSimdLevel() { nmdl::simd::limitLevel(nmdl::simd::Level::avx2); }
};

/** Sets the process-wide fast-tanh switch for the scope. */
class ScopedFastTanh
{
public:
    explicit ScopedFastTanh(bool on);
    ~ScopedFastTanh();

private:
    bool previous;
};

} // namespace fixtures
