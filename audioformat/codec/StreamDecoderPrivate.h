#pragma once

// The decoder's working record, shared by the state machine, the metadata reader and the frame
// decoder. Not part of the client interface.

#include <cstdint>

#include "audioformat/codec/BitReader.h"
#include "audioformat/codec/CodecTypes.h"
#include "audioformat/codec/Md5.h"
#include "audioformat/codec/StreamDecoder.h"

struct BvacStreamDecoderPrivate
{
    BvacStreamDecoderReadCallback readCallback;
    BvacStreamDecoderSeekCallback seekCallback;
    BvacStreamDecoderTellCallback tellCallback;
    BvacStreamDecoderLengthCallback lengthCallback;
    BvacStreamDecoderEofCallback eofCallback;
    BvacStreamDecoderWriteCallback writeCallback;
    BvacStreamDecoderMetadataCallback metadataCallback;
    BvacStreamDecoderErrorCallback errorCallback;
    void* clientData;

    BvacBitReader* input;

    // Output: each channel's allocation starts with 4 zeroed guard samples.
    int32_t* outputAllocation[kBvacMaxChannels];
    int32_t* output[kBvacMaxChannels];
    int32_t* residual[kBvacMaxChannels];
    int64_t* sideSubframe; // the 33-bit side channel, only for 32-bit streams
    uint32_t outputCapacity;
    uint32_t outputChannels;
    BvacPartitionedRiceContents riceContents[kBvacMaxChannels];

    bool metadataFilter[128];
    uint8_t* metadataFilterIds; // 4 bytes per application id
    uint32_t metadataFilterIdsCount;
    uint32_t metadataFilterIdsCapacity;

    bool hasStreamInfo;
    BvacStreamMetadata streamInfo;
    bool hasSeekTable;
    BvacStreamMetadata seekTable;

    BvacFrame frame;
    BvacFrame lastFrame;
    bool lastFrameIsSet;
    uint8_t headerWarmup[2];
    uint8_t lookahead;
    bool cachedLookahead;
    uint32_t fixedBlockSize;
    uint32_t nextFixedBlockSize;
    uint64_t samplesDecoded;
    uint64_t firstFrameOffset;
    uint64_t lastSeenFramesync;

    bool doMd5Checking;
    BvacMd5Context md5Context;
    uint8_t computedMd5sum[16];

    bool isSeeking;
    uint64_t targetSample;
    uint32_t unparseableFrameCount;
    bool resetInsideInit;
    bool sideSubframeInUse;
};

// Passes an error to the client, or counts it while seeking.
void bvacDecoderSendError(BvacStreamDecoder* decoder, BvacStreamDecoderErrorStatus status);

inline void bvacDecoderSetState(BvacStreamDecoder* decoder, BvacStreamDecoderState state)
{
    decoder->publicPart->state = state;
}

inline BvacStreamDecoderState bvacDecoderState(const BvacStreamDecoder* decoder)
{
    return decoder->publicPart->state;
}

// Takes the next byte, the cached look-ahead byte first.
inline bool bvacDecoderNextByte(BvacStreamDecoderPrivate* p, uint32_t* byte)
{
    if (p->cachedLookahead)
    {
        *byte = p->lookahead;
        p->cachedLookahead = false;
        return true;
    }
    return p->input->readRawUInt32(byte, 8);
}
