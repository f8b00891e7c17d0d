#pragma once

// The encoder's working record, shared by the stream logic, the frame coder, the subframe
// analysis and the metadata writer. Not part of the client interface.

#include <cstdint>

#include "audioformat/codec/Apodization.h"
#include "audioformat/codec/BitWriter.h"
#include "audioformat/codec/CodecTypes.h"
#include "audioformat/codec/KernelChoice.h"
#include "audioformat/codec/LpcAnalysis.h"
#include "audioformat/codec/Md5.h"
#include "audioformat/codec/ResidualCoding.h"
#include "audioformat/codec/StreamDecoder.h"
#include "audioformat/codec/StreamEncoder.h"

// Two trial subframes of one channel: the better one so far is kept while the other is
// overwritten by the next trial.
struct BvacEncoderCandidates
{
    BvacSubframe subframe[2];
    int32_t* residual[2];
    BvacPartitionedRiceContents contents[2];
    uint32_t best;
    uint32_t bestBits;
    uint32_t subframeBps; // the width after wasted bits
};

struct BvacEncoderVerify
{
    BvacStreamDecoder* decoder;
    int32_t* fifo[kBvacMaxChannels]; // input not yet confirmed by the decoder
    uint32_t fifoCount;
    bool markerPending;  // the marker goes to the decoder before the next bytes
    const uint8_t* data; // bytes of the block being verified
    size_t bytes;
    BvacStreamEncoderVerifyMismatch mismatch;
};

struct BvacStreamEncoderPrivate
{
    BvacApodizationSpec apodizations[kBvacMaxApodizations];

    // Input, one sample beyond the block: that sample is held back until more input arrives.
    uint32_t capacity; // block size the buffers are sized for
    int32_t* signal[kBvacMaxChannels];
    int32_t* midSideSignal[2]; // mid, and side when it fits in 32 bits
    int64_t* side33;           // the side channel of 32-bit streams
    uint32_t position;         // samples held for the current block
    bool useMidSide;           // stereo decorrelation is tried at all

    BvacEncoderCandidates channel[kBvacMaxChannels];
    BvacEncoderCandidates midSide[2];

    float* windows; // one block per apodization
    float* windowedSignal;
    double autoc[kBvacAutocorrelationCapacity];
    double rootAutoc[kBvacAutocorrelationCapacity];
    double evenPartAutoc[kBvacAutocorrelationCapacity];
    float lpCoeff[kBvacMaxLpcOrder][kBvacMaxLpcOrder];
    double lpError[kBvacMaxLpcOrder];
    BvacResidualCodingWork residualWork;

    BvacBitWriter* frame;
    uint32_t frameNumber;
    BvacStreamInfo streamInfo; // the running stream information
    BvacMd5Context md5;
    uint32_t looseMidSideFrames; // the period
    uint32_t looseMidSideFrameCount;
    BvacChannelAssignment lastChannelAssignment;
    bool disableConstantSubframes;

    uint64_t streamInfoOffset;
    uint64_t seekTableOffset;
    uint64_t audioOffset;
    BvacSeekTable* seekTable;
    uint32_t firstSeekPointToCheck;

    BvacCpuInfo cpu;
    BvacEncoderKernels kernels;

    BvacStreamEncoderWriteCallback writeCallback;
    BvacStreamEncoderSeekCallback seekCallback;
    BvacStreamEncoderTellCallback tellCallback;
    BvacStreamEncoderMetadataCallback metadataCallback;
    void* clientData;
    bool isBeingDeleted;

    BvacEncoderVerify verify;
};

inline void bvacEncoderSetState(BvacStreamEncoder* encoder, BvacStreamEncoderState state)
{
    encoder->publicPart->state = state;
}

// What the frame output does with the bytes it sends.
enum BvacEncoderOutputKind
{
    BVAC_ENCODER_OUTPUT_MARKER,
    BVAC_ENCODER_OUTPUT_METADATA,
    BVAC_ENCODER_OUTPUT_FRAME
};

// Sends the bit writer's bytes: verification, seek points, the write callback, frame sizes.
bool bvacEncoderOutput(BvacStreamEncoder* encoder, BvacEncoderOutputKind kind, uint32_t metadataType, uint32_t samples);

// Encodes the held block (position samples of every signal) as one frame.
bool bvacEncoderEncodeFrame(BvacStreamEncoder* encoder);

struct BvacChannelAnalysis
{
    uint32_t blockSize;
    uint32_t subframeBps;
    uint32_t wastedBits;
    const int32_t* signal;   // samples when the width is at most 32
    const int64_t* signal33; // samples when it is 33
    uint32_t minPartitionOrder;
    uint32_t maxPartitionOrder;
    bool allowConstant;
};

// Finds the cheapest subframe for one channel; leaves it as candidates->subframe[best].
void bvacEncoderAnalyseChannel(
    BvacStreamEncoder* encoder, const BvacChannelAnalysis& analysis, BvacEncoderCandidates* candidates);

// Writes a chosen subframe; false (and the framing error state) when the writer fails.
bool bvacEncoderWriteSubframe(
    BvacStreamEncoder* encoder, uint32_t blockSize, uint32_t subframeBps, const BvacSubframe* subframe);

// Metadata blocks of the stream header.
bool bvacEncoderMetadataIsValid(const BvacStreamEncoderPublic* settings, BvacSeekTable** seekTableToFill);
bool bvacEncoderWriteMetadataBlock(BvacBitWriter* writer, const BvacStreamMetadata* block, bool isLast);
bool bvacEncoderWriteStreamInfoBlock(BvacBitWriter* writer, const BvacStreamInfo* info, bool isLast);
bool bvacEncoderWriteEmptyVorbisComment(BvacBitWriter* writer, bool isLast);
