#pragma once

// Plain data: shared with the per-instruction-set kernel translation units, so no standard-library
// types here.

namespace nmdl
{

/** A pointwise (one-tap) convolution: output column = weight * input column (+ bias). The values
    live in the model's flat weight list, in the order the model data stores them. */
struct Conv1x1
{
    const float* weight; // outChannels x inChannels, row by row
    const float* bias;   // outChannels, or nullptr without a bias
    int inChannels;
    int outChannels;
};

} // namespace nmdl
