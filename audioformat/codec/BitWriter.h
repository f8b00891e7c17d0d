#pragma once

// Big-endian bit writer packing fields into a growing word buffer; the encoder hands the bytes
// of each finished frame or metadata block to its client.

#include <cstddef>
#include <cstdint>

struct BvacBitWriter
{
    static constexpr uint32_t kInitialCapacityWords = 8192;
    static constexpr uint32_t kMaxCapacityWords = 4194304; // 16 MiB, the largest metadata block
    static constexpr uint32_t kGrowthWords = 1024;

    uint32_t* buffer;
    uint32_t accumulator; // pending bits, right-justified
    uint32_t capacity;    // in words
    uint32_t words;       // complete words written
    uint32_t bits;        // bits in the accumulator (0..31)

    static BvacBitWriter* create();
    static void destroy(BvacBitWriter* writer);

    bool init();
    void release();
    void clear();

    uint64_t bitsWritten() const { return uint64_t { words } * 32u + bits; }
    bool isByteAligned() const { return (bits & 7u) == 0; }

    bool writeRawUInt32(uint32_t value, uint32_t bitCount);
    bool writeRawInt32(int32_t value, uint32_t bitCount); // masked to the field width
    bool writeRawUInt64(uint64_t value, uint32_t bitCount);
    bool writeRawInt64(int64_t value, uint32_t bitCount); // masked to the field width
    bool writeUInt32LittleEndian(uint32_t value);
    bool writeByteBlock(const uint8_t* data, uint32_t count);
    bool writeZeroes(uint32_t bitCount);
    bool writeUnaryUnsigned(uint32_t value);
    bool writeRiceSignedBlock(const int32_t* values, uint32_t count, uint32_t parameter);
    bool writeCodedNumber32(uint32_t value);
    bool writeCodedNumber64(uint64_t value);
    bool zeroPadToByteBoundary();

    bool getWriteCrc8(uint8_t* crc);
    bool getWriteCrc16(uint16_t* crc);
    // The written bytes in stream order; only on a byte boundary. Valid until the next write.
    bool getBuffer(const uint8_t** data, size_t* byteCount);
    void releaseBuffer() {}

private:
    bool ensureRoomFor(uint64_t extraBits);
    bool grow(uint64_t extraBits);
    void storeWord(uint32_t word);
};
