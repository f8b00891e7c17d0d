/*
 * Describes metadata blocks and audio frames as they are held in memory. A type field beside each
 * union tells which member is in use and must be read before the union. Arrays hang off plain
 * pointers with their counts in the same or an enclosing record, so copying a record copies the
 * pointers and not the data behind them.
 */
#pragma once

// Records of the compressed stream shared by the decoder and the encoder. Plain data only:
// the codec creates, fills and frees them through its own routines.

#include <cstddef>
#include <cstdint>

inline constexpr uint8_t kBvacStreamMarker[4] = { 'B', 'V', 'K', 'Q' };
// Sizes the subframe array in BvacFrame, so a channel count must be checked against it before it
// is used as a bound there.
inline constexpr uint32_t kBvacMaxChannels = 8;
inline constexpr uint32_t kBvacMaxLpcOrder = 32;
inline constexpr uint32_t kBvacMaxFixedOrder = 4;
inline constexpr uint32_t kBvacMaxBlockSize = 65535;
inline constexpr uint32_t kBvacMaxSampleRate = 1048575;
// Order n means 2^n partitions, so 15 gives up to 32768 entries in each Rice table.
inline constexpr uint32_t kBvacMaxRicePartitionOrder = 15;
// This and the seek point length are sizes in the stream. The matching structs are larger in
// memory, so sizeof cannot replace them.
inline constexpr uint32_t kBvacStreamInfoLength = 34;
inline constexpr uint32_t kBvacSeekPointLength = 18;
// As the largest 64-bit value, it sorts after every other sample number.
inline constexpr uint64_t kBvacSeekPointPlaceholder = 0xFFFFFFFFFFFFFFFFull;

enum BvacMetadataType
{
    BVAC_METADATA_TYPE_STREAMINFO = 0,
    BVAC_METADATA_TYPE_PADDING = 1,
    BVAC_METADATA_TYPE_APPLICATION = 2,
    BVAC_METADATA_TYPE_SEEKTABLE = 3,
    BVAC_METADATA_TYPE_VORBIS_COMMENT = 4,
    BVAC_METADATA_TYPE_CUESHEET = 5,
    BVAC_METADATA_TYPE_PICTURE = 6,
    BVAC_METADATA_TYPE_UNDEFINED = 7,
    // Also widens the range of values the enum can hold to 0 to 127; with 7 as the largest
    // enumerator, casting a higher type number to it would be undefined.
    BVAC_MAX_METADATA_TYPE = 126
};

struct BvacStreamInfo
{
    uint32_t minBlockSize;
    uint32_t maxBlockSize;
    uint32_t minFrameSize;
    uint32_t maxFrameSize;
    uint32_t sampleRate;
    uint32_t channels;
    uint32_t bitsPerSample;
    uint64_t totalSamples;
    uint8_t md5sum[16];
};

struct BvacSeekPoint
{
    uint64_t sampleNumber;
    uint64_t streamOffset;
    uint32_t frameSamples;
};

struct BvacSeekTable
{
    uint32_t numPoints;
    BvacSeekPoint* points;
};

// Holds no byte count for data; it has to come from the length of the enclosing block.
struct BvacApplication
{
    uint8_t id[4];
    uint8_t* data;
};

// A length and a zero-terminated byte string (the terminator is not counted); no string when null.
struct BvacVorbisCommentEntry
{
    uint32_t length;
    uint8_t* entry;
};

struct BvacVorbisComment
{
    BvacVorbisCommentEntry vendorString;
    uint32_t numComments;
    BvacVorbisCommentEntry* comments;
};

struct BvacCueSheetIndex
{
    uint64_t offset;
    uint8_t number;
};

struct BvacCueSheetTrack
{
    uint64_t offset;
    uint8_t number;
    // Room for 12 characters and a terminating zero.
    char isrc[13];
    bool isAudio; // the type bit is 0 for audio
    bool preEmphasis;
    uint8_t numIndices;
    BvacCueSheetIndex* indices;
};

struct BvacCueSheet
{
    char mediaCatalogNumber[129];
    uint64_t leadIn;
    bool isCd;
    uint32_t numTracks;
    BvacCueSheetTrack* tracks;
};

// dataLength counts data alone. mimeType and description carry no length, so their end can be
// found only by a terminating zero.
struct BvacPicture
{
    uint32_t type;
    char* mimeType;
    uint8_t* description;
    uint32_t width;
    uint32_t height;
    uint32_t depth;
    uint32_t colors;
    uint32_t dataLength;
    uint8_t* data;
};

struct BvacUnknownMetadata
{
    uint8_t* data;
};

struct BvacStreamMetadata
{
    BvacMetadataType type;
    bool isLast;
    uint32_t length;
    union
    {
        BvacStreamInfo streamInfo;
        BvacApplication application;
        BvacSeekTable seekTable;
        BvacVorbisComment vorbisComment;
        BvacCueSheet cueSheet;
        BvacPicture picture;
        BvacUnknownMetadata unknown;
    } data;
};

// A side channel is the difference of two channels and needs one bit more than they do: at 16
// bits, 32767 - (-32768) is 65535, which takes 17 signed bits. From 32-bit input it needs 33, more
// than int32_t holds.
enum BvacChannelAssignment
{
    BVAC_CHANNEL_ASSIGNMENT_INDEPENDENT = 0,
    BVAC_CHANNEL_ASSIGNMENT_LEFT_SIDE = 1,
    BVAC_CHANNEL_ASSIGNMENT_RIGHT_SIDE = 2,
    BVAC_CHANNEL_ASSIGNMENT_MID_SIDE = 3
};

enum BvacFrameNumberType
{
    BVAC_FRAME_NUMBER_TYPE_FRAME_NUMBER = 0,
    BVAC_FRAME_NUMBER_TYPE_SAMPLE_NUMBER = 1
};

struct BvacFrameHeader
{
    uint32_t blockSize;
    uint32_t sampleRate;
    uint32_t channels;
    BvacChannelAssignment channelAssignment;
    uint32_t bitsPerSample;
    BvacFrameNumberType numberType;
    uint64_t number; // frame number or first sample number, by numberType
    uint8_t crc;
};

// Per-partition Rice parameters and escape widths, sized for one partition order.
struct BvacPartitionedRiceContents
{
    uint32_t* parameters;
    uint32_t* rawBits;
    uint32_t capacityByOrder;
};

enum BvacEntropyCodingMethodType
{
    BVAC_ENTROPY_CODING_METHOD_PARTITIONED_RICE = 0,
    BVAC_ENTROPY_CODING_METHOD_PARTITIONED_RICE2 = 1
};

// The tables sit behind a pointer, so copies of this record share them.
struct BvacEntropyCodingMethod
{
    BvacEntropyCodingMethodType type;
    uint32_t partitionOrder;
    BvacPartitionedRiceContents* contents;
};

enum BvacSubframeType
{
    BVAC_SUBFRAME_TYPE_CONSTANT = 0,
    BVAC_SUBFRAME_TYPE_VERBATIM = 1,
    BVAC_SUBFRAME_TYPE_FIXED = 2,
    BVAC_SUBFRAME_TYPE_LPC = 3
};

struct BvacSubframeConstant
{
    int64_t value;
};

// The pointer has no element type, so is64Bit must be tested before the cast.
struct BvacSubframeVerbatim
{
    const void* data; // int32_t samples, or int64_t when is64Bit
    bool is64Bit;
};

// The first order samples are kept as warmup, and the residual covers the rest: a block of 4096 at
// order 2 has 2 warmup samples and 4094 residuals.
struct BvacSubframeFixed
{
    BvacEntropyCodingMethod entropyCodingMethod;
    uint32_t order;
    int64_t warmup[kBvacMaxFixedOrder];
    const int32_t* residual;
};

// The coefficients are integers scaled by a power of two, and quantizationLevel is the shift that
// undoes the scaling after the products are summed.
struct BvacSubframeLpc
{
    BvacEntropyCodingMethod entropyCodingMethod;
    uint32_t order;
    uint32_t qlpCoeffPrecision;
    int quantizationLevel;
    int32_t qlpCoeff[kBvacMaxLpcOrder];
    int64_t warmup[kBvacMaxLpcOrder];
    const int32_t* residual;
};

struct BvacSubframe
{
    BvacSubframeType type;
    union
    {
        BvacSubframeConstant constant;
        BvacSubframeVerbatim verbatim;
        BvacSubframeFixed fixed;
        BvacSubframeLpc lpc;
    } data;
    // Number of low zero bits shared by all samples of the subframe and left out of the coding:
    // with 3, a sample of 24 is coded as 3.
    uint32_t wastedBits;
};

struct BvacFrameFooter
{
    uint16_t crc;
};

// Only the first header.channels subframes carry data.
struct BvacFrame
{
    BvacFrameHeader header;
    BvacSubframe subframes[kBvacMaxChannels];
    BvacFrameFooter footer;
};
