#pragma once

#include "models/NeuralModel.h"

#include <vector>

namespace nmdl
{

/**
    Base of the models that keep their input history in one growing buffer. The buffer grows to a
    power of two with room for 32 blocks, so the history rewinds to the front only about once every
    32 blocks.
*/
class Buffer : public NeuralModel
{
public:
    Buffer(int receptiveField, double expectedSampleRate);
    ~Buffer() override;

    /** Copies the input to the output; the derived models replace it. */
    void process(const float* input, float* output, int numFrames) override;

    /** Grows the input buffer when needed, rewinds it when the block would run past its end, and
        appends the block at inputBufferOffset. */
    virtual void updateBuffers(const float* input, int numFrames);

    /** Moves the last receptiveField samples to the front. */
    virtual void rewindBuffers();

    int getReceptiveField() const noexcept { return receptiveField; }
    size_t getInputBufferSize() const noexcept { return inputBuffer.size(); }

protected:
    int receptiveField;
    int inputBufferOffset;
    std::vector<float> inputBuffer;
    std::vector<float> outputBuffer;
};

} // namespace nmdl
