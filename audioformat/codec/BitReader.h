#pragma once

// Big-endian bit reader over a fixed word buffer that is refilled from a callback. Keeps a lazy
// running CRC-16 of the consumed bytes and an optional read limit for metadata parsing.

#include <cstddef>
#include <cstdint>

// Fills up to *bytes bytes; sets *bytes to the count delivered. False fails the current read.
using BvacBitReaderReadCallback = bool (*)(uint8_t buffer[], size_t* bytes, void* client);

struct BvacBitReader
{
    static constexpr uint32_t kCapacityWords = 2048;
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    uint32_t* buffer;
    uint32_t capacity;
    uint32_t words; // complete words held
    uint32_t bytes; // bytes of a partial word after them
    uint32_t consumedWords;
    uint32_t consumedBits;
    uint16_t readCrc16;
    uint32_t crc16Offset; // word from which CRC bytes are pending
    uint32_t crc16Align;  // bit offset within that word
    bool limitSet;
    uint32_t limit;             // kNone when broken
    uint32_t lastSeenFramesync; // buffer offset one byte past the last frame sync code, kNone when unknown
    BvacBitReaderReadCallback readCallback;
    void* client;

    static BvacBitReader* create();
    static void destroy(BvacBitReader* reader);

    bool init(BvacBitReaderReadCallback callback, void* callbackClient);
    void release();
    void clear();

    bool isConsumedByteAligned() const { return (consumedBits & 7u) == 0; }
    uint32_t bitsLeftForByteAlignment() const { return 8u - (consumedBits & 7u); }
    uint32_t getInputBytesUnconsumed() const;

    void resetReadCrc16(uint16_t seed);
    uint16_t getReadCrc16();

    bool readRawUInt32(uint32_t* value, uint32_t bits);
    bool readRawInt32(int32_t* value, uint32_t bits);
    bool readRawUInt64(uint64_t* value, uint32_t bits);
    bool readRawInt64(int64_t* value, uint32_t bits);
    bool readUInt32LittleEndian(uint32_t* value);
    bool skipBits(uint32_t bits);
    bool skipByteBlockAligned(uint32_t count);
    bool readByteBlockAligned(uint8_t* destination, uint32_t count);
    bool readUnaryUnsigned(uint32_t* value);
    bool readRiceSignedBlock(int32_t values[], uint32_t count, uint32_t parameter);
    // The UTF-8-like coded numbers of frame headers; every byte read is appended to raw when given.
    bool readCodedNumber32(uint32_t* value, uint8_t* raw, uint32_t* rawLength);
    bool readCodedNumber64(uint64_t* value, uint8_t* raw, uint32_t* rawLength);

    void setLimit(uint32_t bits);
    void removeLimit();
    uint32_t limitRemaining() const;
    void invalidateLimit();

    void setFramesyncLocation();
    bool rewindToAfterLastSeenFramesync();

private:
    uint32_t unreadBits() const;
    bool refill();
    bool takeFromLimit(uint64_t bits);
    bool readBits(uint32_t* value, uint32_t bits);
    void crcUpTo(uint32_t endWord, uint32_t endBits);
};
