/*
 * Keeps recent input contiguous in memory, so a derived model can look back receptiveField samples
 * from the current block. updateBuffers makes room, rewinds if necessary and writes at
 * inputBufferOffset. Nothing here advances that offset past the block; a derived model has to do
 * so to build up history.
 */
#include "models/Buffer.h"

#include <algorithm>
#include <cstring>

namespace nmdl
{

Buffer::Buffer(int field, double rate)
    : NeuralModel(rate)
    , receptiveField(std::max(0, field))
    , inputBufferOffset(receptiveField)
    , inputBuffer(static_cast<size_t>(std::max(0, field)) * 32, 0.0f)
{}

Buffer::~Buffer() = default;

void Buffer::process(const float* input, float* output, int numFrames)
{
    if (numFrames > 0 && input != output)
        std::memmove(output, input, static_cast<size_t>(numFrames) * sizeof(float));
}

void Buffer::updateBuffers(const float* input, int numFrames)
{
    const size_t frames = static_cast<size_t>(std::max(0, numFrames));
    const size_t minimum = static_cast<size_t>(std::max(0, receptiveField)) + 32 * frames;

    // Growing resets the history to zeros. A field of 10 with 64 frames needs 2058, so the size
    // becomes 4096.
    if (inputBuffer.size() < minimum)
    {
        size_t size = 2;
        while (size < minimum)
            size *= 2;
        inputBuffer.assign(size, 0.0f);
    }

    if (static_cast<size_t>(inputBufferOffset) + frames > inputBuffer.size())
        rewindBuffers();

    std::copy(input, input + frames, inputBuffer.begin() + inputBufferOffset);
    outputBuffer.assign(frames, 0.0f);
}

void Buffer::rewindBuffers()
{
    // Source and destination may overlap, hence memmove; the offset must be at least
    // receptiveField.
    if (receptiveField > 0)
        std::memmove(inputBuffer.data(), inputBuffer.data() + (inputBufferOffset - receptiveField),
            static_cast<size_t>(receptiveField) * sizeof(float));
    inputBufferOffset = receptiveField;
}

} // namespace nmdl
