/*
 * Packs bit fields, most significant bit first, into 32-bit words whose bytes already lie in
 * stream order. Bits gather in the accumulator until 32 are pending, and storeWord then appends
 * them to the buffer. A writer from create needs init before it accepts bits; clear starts a new
 * run of bits and keeps the buffer. Room is reserved through ensureRoomFor before words are
 * stored. getBuffer and the CRC getters need a byte boundary, which zeroPadToByteBoundary
 * provides.
 */
#include "audioformat/codec/BitWriter.h"

#include <bit>
#include <cstring>

#include "audioformat/codec/CodecMemory.h"
#include "audioformat/codec/Crc.h"

namespace
{
// The top bit of a word comes first in the stream, so 0x11223344 must lie in memory as 11 22 33
// 44; a little-endian host has to reverse the bytes.
inline uint32_t swapToStream(uint32_t word)
{
    if constexpr (std::endian::native == std::endian::little)
        return __builtin_bswap32(word);
    else
        return word;
}
} // namespace

// The zeroed record has a null buffer, which init can pass to release and which makes any write of
// bits fail until init succeeds.
BvacBitWriter* BvacBitWriter::create()
{
    return static_cast<BvacBitWriter*>(bvacCalloc(1, sizeof(BvacBitWriter)));
}

void BvacBitWriter::destroy(BvacBitWriter* writer)
{
    if (writer == nullptr)
        return;
    writer->release();
    bvacFree(writer);
}

bool BvacBitWriter::init()
{
    release();
    buffer = static_cast<uint32_t*>(bvacMallocArray(kInitialCapacityWords, sizeof(uint32_t)));
    if (buffer == nullptr)
        return false;
    capacity = kInitialCapacityWords;
    clear();
    return true;
}

void BvacBitWriter::release()
{
    bvacFree(buffer);
    buffer = nullptr;
    capacity = 0;
    clear();
}

void BvacBitWriter::clear()
{
    words = 0;
    bits = 0;
    accumulator = 0;
}

// Counts the words needed for the pending bits plus extraBits and enlarges the buffer in steps of
// kGrowthWords. With a capacity of 8192 and 8193 words needed, the increase of 1 is rounded up to
// 1024, giving 9216. The initial and maximum capacities are multiples of that step, so rounding
// cannot pass the maximum. On failure the old buffer and capacity stay in place.
bool BvacBitWriter::grow(uint64_t extraBits)
{
    const uint64_t needed = uint64_t { words } + (uint64_t { bits } + extraBits + 31u) / 32u;
    if (needed <= capacity)
        return true;
    if (needed > kMaxCapacityWords)
        return false;
    uint64_t increase = needed - capacity;
    increase = (increase + kGrowthWords - 1) / kGrowthWords * kGrowthWords;
    const uint64_t newCapacity = capacity + increase;
    auto* grown = static_cast<uint32_t*>(bvacReallocArray(buffer, static_cast<size_t>(newCapacity), sizeof(uint32_t)));
    if (grown == nullptr)
        return false;
    buffer = grown;
    capacity = static_cast<uint32_t>(newCapacity);
    return true;
}

bool BvacBitWriter::ensureRoomFor(uint64_t extraBits)
{
    if (buffer == nullptr)
        return false;
    // One word of slack keeps room for the partial word that getBuffer stores.
    if (uint64_t { words } + (uint64_t { bits } + extraBits + 31u) / 32u < capacity)
        return true;
    return grow(extraBits + 32u);
}

void BvacBitWriter::storeWord(uint32_t word)
{
    buffer[words++] = swapToStream(word);
}

// Masks the value to bitCount, whereas writeRawUInt64 refuses a value that does not fit its field.
bool BvacBitWriter::writeRawUInt32(uint32_t value, uint32_t bitCount)
{
    if (bitCount > 32 || buffer == nullptr)
        return false;
    if (bitCount == 0)
        return true;
    if (! ensureRoomFor(bitCount))
        return false;
    if (bitCount < 32)
        value &= (1u << bitCount) - 1u;
    const uint32_t free = 32u - bits;
    if (bitCount < free)
    {
        accumulator = (accumulator << bitCount) | value;
        bits += bitCount;
    }
    else if (bits != 0)
    {
        // bits is 1 to 31 here, so both shifts stay below 32. With 28 bits pending, writing 0xAB
        // in 8 bits gives free 4 and rest 4: 0xA completes the word and the accumulator keeps
        // 0xAB, of which just the low 4 bits count. The stale 0xA above them is shifted out before
        // the next word is stored.
        const uint32_t rest = bitCount - free;
        storeWord((accumulator << free) | (value >> rest));
        accumulator = value;
        bits = rest;
    }
    else
        storeWord(value);
    return true;
}

bool BvacBitWriter::writeRawInt32(int32_t value, uint32_t bitCount)
{
    return writeRawUInt32(static_cast<uint32_t>(value), bitCount);
}

bool BvacBitWriter::writeRawUInt64(uint64_t value, uint32_t bitCount)
{
    if (bitCount > 64 || (bitCount < 64 && (value >> bitCount) != 0))
        return false;
    if (bitCount > 32)
        return writeRawUInt32(static_cast<uint32_t>(value >> 32), bitCount - 32)
               && writeRawUInt32(static_cast<uint32_t>(value), 32);
    return writeRawUInt32(static_cast<uint32_t>(value), bitCount);
}

bool BvacBitWriter::writeRawInt64(int64_t value, uint32_t bitCount)
{
    if (bitCount == 0 || bitCount > 64)
        return bitCount == 0;
    // Sign extension would fail the range check in writeRawUInt64, so the upper bits are cleared
    // first: -1 in 40 bits becomes 0xFFFFFFFFFF.
    uint64_t raw = static_cast<uint64_t>(value);
    if (bitCount < 64)
        raw &= (uint64_t { 1 } << bitCount) - 1u;
    return writeRawUInt64(raw, bitCount);
}

bool BvacBitWriter::writeUInt32LittleEndian(uint32_t value)
{
    for (uint32_t i = 0; i < 4; ++i)
        if (! writeRawUInt32((value >> (8u * i)) & 0xFFu, 8))
            return false;
    return true;
}

bool BvacBitWriter::writeByteBlock(const uint8_t* data, uint32_t count)
{
    if (! ensureRoomFor(uint64_t { count } * 8u))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        if (! writeRawUInt32(data[i], 8))
            return false;
    return true;
}

bool BvacBitWriter::writeZeroes(uint32_t bitCount)
{
    if (bitCount == 0)
        return buffer != nullptr;
    if (! ensureRoomFor(bitCount))
        return false;
    if (bits != 0)
    {
        const uint32_t free = 32u - bits;
        const uint32_t n = bitCount < free ? bitCount : free;
        if (! writeRawUInt32(0, n))
            return false;
        bitCount -= n;
    }
    // If 32 or more bits remain, the accumulator is empty, so whole words can go straight into the
    // room reserved above. Zero needs no byte swap.
    while (bitCount >= 32)
    {
        buffer[words++] = 0;
        bitCount -= 32;
    }
    return bitCount == 0 || writeRawUInt32(0, bitCount);
}

bool BvacBitWriter::writeUnaryUnsigned(uint32_t value)
{
    return writeZeroes(value) && writeRawUInt32(1, 1);
}

// Folds each sign into the lowest bit (0, -1, 1, -2 become 0, 1, 2, 3), then writes the part above
// the parameter in unary and the low bits as they are. With parameter 2, -3 folds to 5: one zero,
// the stop bit and the low bits 01, giving 0101.
bool BvacBitWriter::writeRiceSignedBlock(const int32_t* values, uint32_t count, uint32_t parameter)
{
    if (parameter > 31 || buffer == nullptr)
        return false;
    const uint32_t lowMask = parameter == 0 ? 0u : (0xFFFFFFFFu >> (32u - parameter));
    const uint32_t codeBits = parameter + 1; // the stop bit and the low bits
    // Pending bits live in a 64-bit local so that a whole code always fits beside them.
    uint64_t pending = accumulator;
    uint32_t used = bits;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t v = static_cast<uint32_t>(values[i]);
        const uint32_t folded = (v << 1) ^ static_cast<uint32_t>(values[i] >> 31);
        const uint32_t zeros = folded >> parameter;
        const uint32_t code = (1u << parameter) | (folded & lowMask);
        const uint64_t total = uint64_t { zeros } + codeBits;
        // Near the end of the buffer the locals are written back first, because ensureRoomFor
        // counts from bits. If it fails, the writer ends cleanly after the last whole code.
        if (uint64_t { words } + (used + total) / 32u + 1u >= capacity)
        {
            accumulator = static_cast<uint32_t>(pending);
            bits = used;
            if (! ensureRoomFor(total))
                return false;
        }
        if (total <= 32)
        {
            pending = (pending << total) | code;
            used += static_cast<uint32_t>(total);
        }
        else
        {
            // A long run first fills the pending word and then becomes whole zero words.
            // Afterwards used + run is below 32, so with at most 32 code bits there are no more
            // than 63 live bits in pending.
            uint32_t run = zeros;
            if (used + run >= 32)
            {
                storeWord(static_cast<uint32_t>(pending << (32u - used)));
                run -= 32u - used;
                used = 0;
                for (; run >= 32; run -= 32)
                    buffer[words++] = 0;
            }
            pending = (pending << run) << codeBits | code;
            used += run + codeBits;
        }
        if (used >= 32)
        {
            used -= 32;
            storeWord(static_cast<uint32_t>(pending >> used));
        }
    }
    // Drops bits that were already stored. Zero is handled apart because shifting a 32-bit value
    // by 32 is undefined.
    accumulator = used == 0 ? 0u : static_cast<uint32_t>(pending) & (0xFFFFFFFFu >> (32u - used));
    bits = used;
    return true;
}

bool BvacBitWriter::writeCodedNumber32(uint32_t value)
{
    if (value >= 0x80000000u)
        return false;
    return writeCodedNumber64(value);
}

// Writes a lead byte whose leading ones give the total length, then 6 bits per continuation byte.
// 0x1234 takes two continuations: 0xE0 | 1, 0x80 | 0x08 and 0x80 | 0x34, so E1 88 B4. Six
// continuations carry 36 bits, hence the upper bound.
bool BvacBitWriter::writeCodedNumber64(uint64_t value)
{
    if (value >= (uint64_t { 1 } << 36))
        return false;
    if (value < 0x80)
        return writeRawUInt32(static_cast<uint32_t>(value), 8);
    uint32_t continuation = 0;
    uint32_t lead = 0;
    if (value < 0x800)
    {
        continuation = 1;
        lead = 0xC0;
    }
    else if (value < 0x10000)
    {
        continuation = 2;
        lead = 0xE0;
    }
    else if (value < 0x200000)
    {
        continuation = 3;
        lead = 0xF0;
    }
    else if (value < 0x4000000)
    {
        continuation = 4;
        lead = 0xF8;
    }
    else if (value < 0x80000000u)
    {
        continuation = 5;
        lead = 0xFC;
    }
    else
    {
        continuation = 6;
        lead = 0xFE;
    }
    if (! writeRawUInt32(lead | static_cast<uint32_t>(value >> (6u * continuation)), 8))
        return false;
    for (uint32_t i = continuation; i-- > 0;)
        if (! writeRawUInt32(0x80u | static_cast<uint32_t>((value >> (6u * i)) & 0x3Fu), 8))
            return false;
    return true;
}

// With 13 bits pending, 13 & 7 is 5, so 3 zeros are added.
bool BvacBitWriter::zeroPadToByteBoundary()
{
    return (bits & 7u) == 0 || writeZeroes(8u - (bits & 7u));
}

// Stores the partial word left-justified without advancing words or clearing the accumulator, so
// writing can continue and later overwrites that word. With 16 bits 0xABCD pending, 0xABCD0000 is
// stored and 2 bytes are counted for it.
bool BvacBitWriter::getBuffer(const uint8_t** data, size_t* byteCount)
{
    if (buffer == nullptr || (bits & 7u) != 0)
        return false;
    if (bits != 0)
    {
        if (words == capacity && ! grow(32))
            return false;
        buffer[words] = swapToStream(accumulator << (32u - bits));
    }
    *data = reinterpret_cast<const uint8_t*>(buffer);
    *byteCount = size_t { words } * 4u + bits / 8u;
    return true;
}

// Covers all bytes since the last clear, so a checksum over one frame needs a writer that was
// cleared before that frame.
bool BvacBitWriter::getWriteCrc8(uint8_t* crc)
{
    const uint8_t* data = nullptr;
    size_t count = 0;
    if (! getBuffer(&data, &count))
        return false;
    *crc = bvacCrc8(data, count);
    return true;
}

bool BvacBitWriter::getWriteCrc16(uint16_t* crc)
{
    const uint8_t* data = nullptr;
    size_t count = 0;
    if (! getBuffer(&data, &count))
        return false;
    *crc = bvacCrc16(data, count);
    return true;
}
