#pragma once

namespace nmdl::errors
{

// Results of a model build. They stay inside the build: the user only learns that no model loaded.
constexpr const char* loadFailed = "Unable to load firmware";
constexpr const char* parseFailed = "Unable to parse firmware";
constexpr const char* allocateFailed = "Unable to allocate firmware";

// Texts of the model constructors' refusals.
constexpr const char* linearWeightCount = "Params vector does not match expected size based on architecture parameters";
constexpr const char* convNetWeightCount = "Didn't touch all the weights when initializing ConvNet";

} // namespace nmdl::errors
