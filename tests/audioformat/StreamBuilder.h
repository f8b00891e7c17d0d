#pragma once

// Builds compressed streams for tests, benchmarks and fuzz seeds with its own bit-at-a-time
// packer and exact 64-bit prediction, independent of the codec's writer and kernels.

#include <array>
#include <cstdint>
#include <vector>

#include "audioformat/codec/CodecTypes.h"

namespace obx::test
{
class BitPacker
{
public:
    void put(uint64_t value, uint32_t bits);
    void putSigned(int64_t value, uint32_t bits);
    void putUnary(uint64_t zeros);
    void putRice(int64_t value, uint32_t parameter);
    void putCodedNumber(uint64_t value);
    void alignWithZeros();
    bool aligned() const { return bitCount % 8 == 0; }
    const std::vector<uint8_t>& bytes() const { return data; }

private:
    std::vector<uint8_t> data;
    uint64_t bitCount = 0;
};

enum class SubframeKind
{
    Constant,
    Verbatim,
    Fixed,
    Lpc
};

struct SubframeSpec
{
    SubframeKind kind = SubframeKind::Verbatim;
    uint32_t order = 0;                // fixed or LPC order
    std::vector<int32_t> coefficients; // LPC, c[0] for the most recent sample
    uint32_t precision = 15;
    int shift = 0;
    uint32_t wastedBits = 0;
    uint32_t partitionOrder = 0;
    int riceParameter = -1;         // -1 chooses the cheapest per partition
    bool fiveBitParameters = false; // forced; also chosen when a parameter needs it
    int escapeBits = -1;            // >= 0 escapes every partition with that raw width
    bool fitLpc = false;            // LPC coefficients fitted to each frame's coded signal
};

struct FrameSpec
{
    uint32_t bitsPerSample = 16;
    uint32_t sampleRate = 44100;
    BvacChannelAssignment assignment = BVAC_CHANNEL_ASSIGNMENT_INDEPENDENT;
    bool variableBlockSize = false;
    uint64_t number = 0;             // frame number, or first sample when variable
    bool rateFromStreamInfo = false; // code 0 in the header
    bool bitsFromStreamInfo = false;
    std::vector<SubframeSpec> subframes; // one per channel (reused when shorter)
};

struct BuiltFrame
{
    std::vector<uint8_t> bytes;
    size_t headerLength = 0; // bytes covered by the CRC-8, which follows them
};

// Channels are the original signals; the frame applies the assignment's stereo transform.
BuiltFrame buildFrame(const FrameSpec& spec, const std::vector<std::vector<int32_t>>& channels);
// Rewrites one header byte and recomputes both CRCs.
void patchFrameHeader(BuiltFrame& frame, size_t index, uint8_t value);
// Recomputes the frame's CRC-8 and CRC-16 after an edit.
void resealFrame(BuiltFrame& frame);

struct StreamInfoSpec
{
    uint32_t minBlockSize = 4096;
    uint32_t maxBlockSize = 4096;
    uint32_t minFrameSize = 0;
    uint32_t maxFrameSize = 0;
    uint32_t sampleRate = 44100;
    uint32_t channels = 2;
    uint32_t bitsPerSample = 16;
    uint64_t totalSamples = 0;
    std::array<uint8_t, 16> md5 {};
};

std::vector<uint8_t> metadataBlock(uint32_t type, const std::vector<uint8_t>& body, bool last);
std::vector<uint8_t> streamInfoBlock(const StreamInfoSpec& info, bool last);
std::array<uint8_t, 16> audioMd5(const std::vector<std::vector<int32_t>>& channels, uint32_t bitsPerSample);

struct StreamOptions
{
    uint32_t sampleRate = 44100;
    uint32_t bitsPerSample = 16;
    uint32_t blockSize = 4096;
    BvacChannelAssignment assignment = BVAC_CHANNEL_ASSIGNMENT_INDEPENDENT;
    std::vector<SubframeSpec> subframes = { SubframeSpec {} };
    bool withMd5 = true;
    bool withTotal = true;
    bool withFrameSizes = false;
    std::vector<std::vector<uint8_t>> extraBlocks; // complete metadata blocks after STREAMINFO
    std::vector<size_t>* frameOffsets = nullptr;   // receives each frame's offset from the first
};

// Marker, STREAMINFO (last unless extra blocks follow) and fixed-size frames numbered from 0.
std::vector<uint8_t> buildStream(const std::vector<std::vector<int32_t>>& channels, const StreamOptions& options);

void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes);

// LPC coefficients for a signal by Levinson-Durbin, quantised to the precision with a shift.
SubframeSpec lpcSubframeFor(
    const std::vector<int32_t>& signal, uint32_t order, uint32_t precision, uint32_t partitionOrder);
} // namespace obx::test
