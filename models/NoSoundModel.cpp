/*
 * Writes zeros for the requested frames and ignores the input.
 */
#include "models/NoSoundModel.h"

#include <algorithm>

namespace nmdl
{

void NoSoundModel::process(const float*, float* output, int numFrames)
{
    if (numFrames > 0)
        std::fill(output, output + numFrames, 0.0f);
}

} // namespace nmdl
