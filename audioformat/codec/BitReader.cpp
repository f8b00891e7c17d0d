/*
 * Serves raw integers, unary codes and Rice-coded blocks from a byte stream that a callback
 * delivers into a buffer of 32-bit words. Reads advance a position kept in consumedWords and
 * consumedBits and call refill() when buffered data runs short; refill() moves the unread words to
 * the front and appends new bytes. The CRC-16 is computed late: a range stays pending until
 * getReadCrc16() asks for it or refill() is about to drop its words. An optional bit limit and a
 * remembered frame sync position sit beside this state. init() must succeed before data can be
 * read, and resetReadCrc16() marks where a checksum begins.
 */
#include "audioformat/codec/BitReader.h"

#include <bit>
#include <cstring>

#include "audioformat/codec/CodecMemory.h"
#include "audioformat/codec/Crc.h"

namespace
{
// Words are held with the first stream byte in the most significant position.
inline uint32_t swapToNative(uint32_t word)
{
    // The swap is its own inverse, so refill() uses it both to make words native and to put a
    // partial word back into stream order.
    if constexpr (std::endian::native == std::endian::little)
        return __builtin_bswap32(word);
    else
        return word;
}

// Index 0 is the first stream byte: for the word 0x11223344, index 1 shifts right by 16 and gives
// 0x22. The index must be 0 to 3.
inline uint8_t byteOfWord(uint32_t word, uint32_t index)
{
    return static_cast<uint8_t>(word >> (24u - 8u * index));
}
} // namespace

BvacBitReader* BvacBitReader::create()
{
    // Only the object is allocated here; the word buffer and the callback arrive with init().
    return static_cast<BvacBitReader*>(bvacCalloc(1, sizeof(BvacBitReader)));
}

void BvacBitReader::destroy(BvacBitReader* reader)
{
    if (reader == nullptr)
        return;
    // The buffer goes first, because the pointer to it lives inside the object freed next.
    reader->release();
    bvacFree(reader);
}

bool BvacBitReader::init(BvacBitReaderReadCallback callback, void* callbackClient)
{
    // Drops the buffer of an earlier init() so that a repeated call does not leak it. If the
    // allocation below fails, buffer stays null and refill() refuses to run.
    release();
    buffer = static_cast<uint32_t*>(bvacCalloc(kCapacityWords, sizeof(uint32_t)));
    if (buffer == nullptr)
        return false;
    capacity = kCapacityWords;
    readCallback = callback;
    client = callbackClient;
    clear();
    return true;
}

void BvacBitReader::release()
{
    bvacFree(buffer);
    // With a null buffer refill() fails, and since clear() zeroes the counts, a later read stops
    // there instead of touching freed memory.
    buffer = nullptr;
    capacity = 0;
    clear();
}

// Forgets the buffered data but keeps the buffer, the callback and the value in readCrc16, so a
// new checksum still needs resetReadCrc16().
void BvacBitReader::clear()
{
    words = 0;
    bytes = 0;
    consumedWords = 0;
    consumedBits = 0;
    crc16Offset = 0;
    crc16Align = 0;
    limitSet = false;
    limit = kNone;
    lastSeenFramesync = kNone;
}

// A partly read byte counts as unconsumed. With words 2, bytes 1, consumedWords 1 and consumedBits
// 12 the result is 4 + 1 - 1 = 4.
uint32_t BvacBitReader::getInputBytesUnconsumed() const
{
    return (words - consumedWords) * 4u + bytes - consumedBits / 8u;
}

uint32_t BvacBitReader::unreadBits() const
{
    // Complete words end at index words; bytes counts the valid bytes of the partial word stored
    // there. With words 2, bytes 1, consumedWords 1 and consumedBits 12 this gives 32 + 8 - 12 =
    // 28.
    return (words - consumedWords) * 32u + bytes * 8u - consumedBits;
}

// Feeds the pending bytes up to the given position into readCrc16 and moves the start of the
// pending range there. From word 2, bit 16 to word 5, bit 13 it takes bytes 2 and 3 of word 2, all
// of words 3 and 4, and byte 0 of word 5.
void BvacBitReader::crcUpTo(uint32_t endWord, uint32_t endBits)
{
    // After a rewind the pending range may lie ahead of the position; the CRC is then meaningless
    // until the next reset, so only the bookkeeping is kept in range.
    if (crc16Offset > endWord || (crc16Offset == endWord && crc16Align > endBits))
    {
        crc16Offset = endWord;
        crc16Align = endBits;
        return;
    }
    uint16_t crc = readCrc16;
    if (crc16Offset < endWord)
    {
        // Finishes a word that was begun earlier, so that the bulk update below starts on a word
        // boundary.
        if (crc16Align != 0)
        {
            const uint32_t word = buffer[crc16Offset];
            for (uint32_t b = crc16Align / 8u; b < 4; ++b)
                crc = bvacCrc16UpdateByte(byteOfWord(word, b), crc);
            ++crc16Offset;
            crc16Align = 0;
        }
        crc = bvacCrc16UpdateWords(buffer + crc16Offset, endWord - crc16Offset, crc);
        crc16Offset = endWord;
        crc16Align = 0;
    }
    // The end word is read only if a whole byte of it is consumed. With endBits 0 it may lie just
    // past the buffered data, even past the buffer's end.
    if (endBits >= 8)
    {
        const uint32_t word = buffer[endWord];
        for (uint32_t b = crc16Align / 8u; b < endBits / 8u; ++b)
            crc = bvacCrc16UpdateByte(byteOfWord(word, b), crc);
    }
    // Rounds down to a byte, so a partly read byte stays pending and is counted once it is
    // complete: endBits 13 leaves 8.
    crc16Align = endBits & ~7u;
    readCrc16 = crc;
}

// Starts the pending range at the current position. This belongs on a byte boundary, since
// crcUpTo() counts from the start of the byte that holds the position.
void BvacBitReader::resetReadCrc16(uint16_t seed)
{
    readCrc16 = seed;
    crc16Offset = consumedWords;
    crc16Align = consumedBits;
}

// Brings the checksum up to the current position. Asking again without reading in between adds
// nothing and returns the same value.
uint16_t BvacBitReader::getReadCrc16()
{
    crcUpTo(consumedWords, consumedBits);
    return readCrc16;
}

// Makes room by discarding consumed words, then asks the callback for as many bytes as fit.
// Returns false without a buffer or callback, when unread data fills the buffer, when the callback
// fails, or when it delivers nothing. Unread data and the position within it survive each of
// these, so consumedBits needs no change.
bool BvacBitReader::refill()
{
    if (buffer == nullptr || readCallback == nullptr)
        return false;
    if (consumedWords > 0)
    {
        // Pending CRC bytes that start inside the kept word stay pending, with their offset.
        if (crc16Offset < consumedWords)
            crcUpTo(consumedWords, 0);
        // The partial word at index words is not included in words, so it has to be added or its
        // bytes would be lost in the move.
        const uint32_t keep = words - consumedWords + (bytes != 0 ? 1u : 0u);
        std::memmove(buffer, buffer + consumedWords, keep * sizeof(uint32_t));
        // The frame sync location follows the data while it is still buffered, so a frame that
        // straddles a refill can still be rewound to just after its sync code.
        const uint32_t droppedBytes = consumedWords * 4u;
        if (lastSeenFramesync != kNone)
            lastSeenFramesync = lastSeenFramesync >= droppedBytes ? lastSeenFramesync - droppedBytes : kNone;
        crc16Offset = crc16Offset >= consumedWords ? crc16Offset - consumedWords : 0;
        words -= consumedWords;
        consumedWords = 0;
    }
    const uint32_t room = (capacity - words) * 4u - bytes;
    if (room == 0)
        return false;
    // The callback writes plain bytes directly behind the partial word, so that word must be in
    // stream order first. The failure path below swaps it back, because the readers expect native
    // words.
    if (bytes != 0)
        buffer[words] = swapToNative(buffer[words]);
    uint8_t* target = reinterpret_cast<uint8_t*>(buffer + words) + bytes;
    // Passes the free space in and receives the number of bytes written.
    size_t delivered = room;
    if (! readCallback(target, &delivered, client))
    {
        if (bytes != 0)
            buffer[words] = swapToNative(buffer[words]);
        return false;
    }
    if (delivered > room)
        delivered = room;
    const uint32_t total = words * 4u + bytes + static_cast<uint32_t>(delivered);
    // Rounds up so that a partial last word is converted too. A total of 10 bytes touches 3 words
    // and leaves words at 2 and bytes at 2.
    const uint32_t touchedEnd = (total + 3u) / 4u;
    for (uint32_t i = words; i < touchedEnd; ++i)
        buffer[i] = swapToNative(buffer[i]);
    words = total / 4u;
    bytes = total % 4u;
    return delivered > 0;
}

// Charges bits to the limit before they are read. The 64-bit argument lets callers pass a byte
// count times 8 without wrapping. An overrun sets limit to kNone and fails this call, and
// limitRemaining() then reports kNone.
bool BvacBitReader::takeFromLimit(uint64_t bits)
{
    if (! limitSet || limit == kNone)
        return true;
    if (limit < bits)
    {
        limit = kNone;
        return false;
    }
    limit -= static_cast<uint32_t>(bits);
    return true;
}

// Reads 1 to 32 bits, most significant first, without charging the limit, so the byte-block
// methods can charge a whole run once. Zero bits must be handled by the caller, as the shift by 32
// - bits would be undefined.
bool BvacBitReader::readBits(uint32_t* value, uint32_t bits)
{
    // One refill may deliver only a few bytes, so it repeats until the request is covered. On
    // failure the read position has not advanced.
    while (unreadBits() < bits)
        if (! refill())
            return false;
    const uint32_t word = buffer[consumedWords];
    const uint32_t available = 32u - consumedBits;
    if (bits <= available)
    {
        *value = static_cast<uint32_t>(word << consumedBits) >> (32u - bits);
        consumedBits += bits;
        if (consumedBits == 32)
        {
            ++consumedWords;
            consumedBits = 0;
        }
    }
    else
    {
        // The value straddles two words. At consumedBits 28 a 12-bit read keeps the low 4 bits of
        // this word and takes the top 8 of the next.
        const uint32_t high = static_cast<uint32_t>(word << consumedBits) >> consumedBits;
        const uint32_t rest = bits - available;
        *value = (high << rest) | (buffer[consumedWords + 1] >> (32u - rest));
        ++consumedWords;
        consumedBits = rest;
    }
    return true;
}

bool BvacBitReader::readRawUInt32(uint32_t* value, uint32_t bits)
{
    if (bits == 0)
    {
        *value = 0;
        return true;
    }
    if (bits > 32 || ! takeFromLimit(bits))
        return false;
    return readBits(value, bits);
}

// Sign-extends by moving the field to the top and shifting back arithmetically: the 4 bits 1101
// become -3. Zero bits are refused, as they would need a shift by 32.
bool BvacBitReader::readRawInt32(int32_t* value, uint32_t bits)
{
    uint32_t raw = 0;
    if (bits == 0 || ! readRawUInt32(&raw, bits))
        return false;
    *value = static_cast<int32_t>(raw << (32u - bits)) >> (32u - bits);
    return true;
}

bool BvacBitReader::readRawUInt64(uint64_t* value, uint32_t bits)
{
    if (bits > 64)
        return false;
    if (bits <= 32)
    {
        uint32_t low = 0;
        if (! readRawUInt32(&low, bits))
            return false;
        *value = low;
        return true;
    }
    // The upper bits - 32 bits come first in the stream, so they must be read before the lower
    // word.
    uint32_t high = 0;
    uint32_t low = 0;
    if (! readRawUInt32(&high, bits - 32) || ! readRawUInt32(&low, 32))
        return false;
    *value = (static_cast<uint64_t>(high) << 32) | low;
    return true;
}

bool BvacBitReader::readRawInt64(int64_t* value, uint32_t bits)
{
    uint64_t raw = 0;
    if (bits == 0 || ! readRawUInt64(&raw, bits))
        return false;
    *value = static_cast<int64_t>(raw << (64u - bits)) >> (64u - bits);
    return true;
}

// Assembles the value byte by byte, the first byte lowest: 0x01 0x02 0x00 0x00 gives 0x0201. The
// output is written only after all four reads succeed.
bool BvacBitReader::readUInt32LittleEndian(uint32_t* value)
{
    uint32_t result = 0;
    for (uint32_t i = 0; i < 4; ++i)
    {
        uint32_t byte = 0;
        if (! readRawUInt32(&byte, 8))
            return false;
        result |= byte << (8u * i);
    }
    *value = result;
    return true;
}

// Goes in three stages: single bits up to a byte boundary, whole bytes in bulk, then the remaining
// bits. From bit 3 of a byte, skipping 30 bits takes 5, then 3 bytes, then 1.
bool BvacBitReader::skipBits(uint32_t bits)
{
    uint32_t scratch = 0;
    while (bits > 0 && ! isConsumedByteAligned())
    {
        const uint32_t n = bits < bitsLeftForByteAlignment() ? bits : bitsLeftForByteAlignment();
        if (! readRawUInt32(&scratch, n))
            return false;
        bits -= n;
    }
    if (bits >= 8 && ! skipByteBlockAligned(bits / 8u))
        return false;
    bits %= 8u;
    return bits == 0 || readRawUInt32(&scratch, bits);
}

// Needs a byte-aligned position. The limit is charged for the whole run first, so the loops use
// readBits(), which does not charge it again.
bool BvacBitReader::skipByteBlockAligned(uint32_t count)
{
    if (! takeFromLimit(uint64_t { count } * 8u))
        return false;
    uint32_t scratch = 0;
    // Steps to a word boundary, so that the loop below can advance by whole words.
    while (count > 0 && consumedBits != 0)
    {
        if (! readBits(&scratch, 8))
            return false;
        --count;
    }
    while (count >= 4)
    {
        if (consumedWords < words)
        {
            // Takes no more words than are buffered or wanted: 11 bytes with plenty buffered are 2
            // words here and 3 single bytes afterwards.
            uint32_t n = words - consumedWords;
            if (n > count / 4u)
                n = count / 4u;
            consumedWords += n;
            count -= n * 4u;
        }
        else if (! refill())
            return false;
    }
    for (; count > 0; --count)
        if (! readBits(&scratch, 8))
            return false;
    return true;
}

// Works like skipByteBlockAligned() but stores the bytes. On failure the destination may already
// hold the first part of the run.
bool BvacBitReader::readByteBlockAligned(uint8_t* destination, uint32_t count)
{
    if (! takeFromLimit(uint64_t { count } * 8u))
        return false;
    uint32_t byte = 0;
    while (count > 0 && consumedBits != 0)
    {
        if (! readBits(&byte, 8))
            return false;
        *destination++ = static_cast<uint8_t>(byte);
        --count;
    }
    while (count >= 4)
    {
        if (consumedWords < words)
        {
            const uint32_t word = buffer[consumedWords++];
            destination[0] = byteOfWord(word, 0);
            destination[1] = byteOfWord(word, 1);
            destination[2] = byteOfWord(word, 2);
            destination[3] = byteOfWord(word, 3);
            destination += 4;
            count -= 4;
        }
        else if (! refill())
            return false;
    }
    for (; count > 0; --count)
    {
        if (! readBits(&byte, 8))
            return false;
        *destination++ = static_cast<uint8_t>(byte);
    }
    return true;
}

// Counts zero bits up to the next one bit and consumes that stop bit as well. The run may span
// words and refills, so the count is 64 bits wide and is checked against the 32-bit result.
bool BvacBitReader::readUnaryUnsigned(uint32_t* value)
{
    uint64_t count = 0;
    for (;;)
    {
        while (consumedWords < words)
        {
            const uint32_t bits = buffer[consumedWords] << consumedBits;
            if (bits != 0)
            {
                const uint32_t zeros = static_cast<uint32_t>(std::countl_zero(bits));
                count += zeros;
                consumedBits += zeros + 1;
                if (consumedBits == 32)
                {
                    ++consumedWords;
                    consumedBits = 0;
                }
                if (count > 0xFFFFFFFFu)
                    return false;
                *value = static_cast<uint32_t>(count);
                return true;
            }
            count += 32u - consumedBits;
            ++consumedWords;
            // The rest of this word was all zeros, so the next one is scanned from its top bit.
            consumedBits = 0;
            if (count > 0xFFFFFFFFu)
                return false;
        }
        if (bytes != 0)
        {
            const uint32_t end = bytes * 8u;
            if (consumedBits < end)
            {
                // Hides the bits beyond the valid bytes, which are not stream data yet. With bytes
                // 1 and consumedBits 3, five bits are valid and the mask keeps the top five.
                const uint32_t validMask = ~0u << (32u - (end - consumedBits));
                const uint32_t bits = (buffer[consumedWords] << consumedBits) & validMask;
                if (bits != 0)
                {
                    const uint32_t zeros = static_cast<uint32_t>(std::countl_zero(bits));
                    count += zeros;
                    consumedBits += zeros + 1;
                    if (count > 0xFFFFFFFFu)
                        return false;
                    *value = static_cast<uint32_t>(count);
                    return true;
                }
                count += end - consumedBits;
                // Marks these zeros as consumed, so that they are not counted again once refill()
                // has extended the word.
                consumedBits = end;
            }
        }
        if (! refill())
            return false;
    }
}

// Decodes values made of a unary quotient, a stop bit and parameter low bits. The folded number
// maps even to n / 2 and odd to negative: with parameter 2, the bits 00101 give quotient 2, low
// bits 1, folded 9 and the value -5.
bool BvacBitReader::readRiceSignedBlock(int32_t values[], uint32_t count, uint32_t parameter)
{
    if (parameter > 31)
        return false;
    // The largest quotient that still fits 32 bits after the shift by parameter; for parameter 4
    // it is 0x0FFFFFFF.
    const uint32_t maxHighBits = 0xFFFFFFFFu >> parameter;
    uint32_t index = 0;
    // Carries the zeros already counted for an unfinished value from one stage to the next, and
    // returns to 0 after each stored value.
    uint32_t highBits = 0;
    while (index < count)
    {
        // Fast path over complete words: a 64-bit cache holds the next unread bits at its top
        // (zeros below them), so the unary part is a leading-zero count and no memory access
        // sits between one value and the next.
        if (consumedWords < words)
        {
            uint32_t cw = consumedWords;
            uint64_t cache = uint64_t { buffer[cw] << consumedBits } << 32;
            uint32_t available = 32u - consumedBits;
            ++cw;
            // The common case, a value that is whole in the cache with words to spare, in a loop
            // of its own that keeps everything in registers.
            if (highBits == 0)
                while (index < count && cw < words)
                {
                    if (available < 32)
                    {
                        cache |= uint64_t { buffer[cw++] } << (32u - available);
                        available += 32;
                    }
                    const auto zeros = static_cast<uint32_t>(std::countl_zero(cache | 1u));
                    const uint32_t needed = zeros + 1 + parameter;
                    // Leaves before the cache is changed, so the loop below decodes the same value
                    // again from its first bit.
                    if (needed > available || zeros > maxHighBits)
                        break;
                    cache <<= zeros + 1;
                    // The shift is done in two steps because parameter may be 0: a single 64-bit
                    // shift by 64 would be undefined, whereas this yields 0.
                    const uint32_t folded
                        = (zeros << parameter) | static_cast<uint32_t>((cache >> 32) >> (32u - parameter));
                    cache <<= parameter;
                    available -= needed;
                    values[index++] = static_cast<int32_t>((folded >> 1) ^ (0u - (folded & 1u)));
                }
            while (index < count)
            {
                // At most 63 bits are cached, so the low bit set here never counts as a stop bit.
                if (available < 32 && cw < words)
                {
                    cache |= uint64_t { buffer[cw++] } << (32u - available);
                    available += 32;
                }
                const auto zeros = static_cast<uint32_t>(std::countl_zero(cache | 1u));
                if (zeros >= available)
                {
                    // No stop bit cached: count the zeros and load more, or leave it to the
                    // generic reads at the end of the buffer.
                    if (cw >= words)
                        break;
                    if (available > maxHighBits - highBits)
                        return false;
                    // Only zeros were cached, so they are added to the quotient and the cache
                    // starts empty for the next word.
                    highBits += available;
                    cache = 0;
                    available = 0;
                    continue;
                }
                if (zeros > maxHighBits - highBits)
                {
                    // Turns the cache state back into a stream position, giving back bits loaded
                    // but not used: cw 3 with 40 bits available is bit 56, so word 1, bit 24.
                    const uint64_t position = uint64_t { cw } * 32u - available;
                    consumedWords = static_cast<uint32_t>(position / 32u);
                    consumedBits = static_cast<uint32_t>(position % 32u);
                    return false;
                }
                const uint32_t needed = zeros + 1 + parameter;
                uint32_t low = 0;
                if (needed <= available)
                {
                    // The whole value is cached: no branch on the parameter.
                    cache <<= zeros + 1;
                    low = static_cast<uint32_t>((cache >> 32) >> (32u - parameter));
                    cache <<= parameter;
                    available -= needed;
                }
                else
                {
                    // Nothing of this value has been taken from the cache yet, so the generic
                    // reads can start again at its zeros.
                    if (cw >= words)
                        break;
                    cache <<= zeros + 1;
                    available -= zeros + 1;
                    // Fewer than parameter bits remain here, thus below 32, so a full word fits
                    // under them and is enough to complete the low bits.
                    cache |= uint64_t { buffer[cw++] } << (32u - available);
                    available += 32;
                    low = static_cast<uint32_t>((cache >> 32) >> (32u - parameter));
                    cache <<= parameter;
                    available -= parameter;
                }
                const uint32_t folded = ((highBits + zeros) << parameter) | low;
                values[index++] = static_cast<int32_t>((folded >> 1) ^ (0u - (folded & 1u)));
                highBits = 0;
            }
            // The generic reads work from the member position, so the cached but unused bits must
            // be returned before they run.
            const uint64_t position = uint64_t { cw } * 32u - available;
            consumedWords = static_cast<uint32_t>(position / 32u);
            consumedBits = static_cast<uint32_t>(position % 32u);
        }
        if (index == count)
            break;
        // At the buffer end: finish the current value with the generic reads, which refill.
        uint32_t moreHighBits = 0;
        if (! readUnaryUnsigned(&moreHighBits) || moreHighBits > maxHighBits - highBits)
            return false;
        // Adds the zeros still to be read to those the fast path had already consumed for this
        // value.
        highBits += moreHighBits;
        uint32_t low = 0;
        if (parameter != 0 && ! readBits(&low, parameter))
            return false;
        const uint32_t folded = (highBits << parameter) | low;
        values[index++] = static_cast<int32_t>((folded >> 1) ^ (0u - (folded & 1u)));
        highBits = 0;
    }
    return true;
}

namespace
{
// The lead byte's ones before the first zero count the bytes; a byte of the 32-bit form takes at
// most five continuation bytes, one of the 64-bit form six. A malformed number reads as all ones.
template <typename Number>
bool readCodedNumber(BvacBitReader& in, Number* value, uint8_t* raw, uint32_t* rawLength)
{
    constexpr Number malformed = ~Number { 0 };
    uint32_t byte = 0;
    if (! in.readRawUInt32(&byte, 8))
        return false;
    if (raw != nullptr)
        raw[(*rawLength)++] = static_cast<uint8_t>(byte);
    Number result = 0;
    uint32_t continuation = 0;
    if ((byte & 0x80u) == 0)
    {
        *value = byte;
        return true;
    }
    if ((byte & 0x20u) == 0)
    {
        result = byte & 0x1Fu;
        continuation = 1;
    }
    else if ((byte & 0x10u) == 0)
    {
        result = byte & 0x0Fu;
        continuation = 2;
    }
    else if ((byte & 0x08u) == 0)
    {
        result = byte & 0x07u;
        continuation = 3;
    }
    else if ((byte & 0x04u) == 0)
    {
        result = byte & 0x03u;
        continuation = 4;
    }
    else if ((byte & 0x02u) == 0)
    {
        result = byte & 0x01u;
        continuation = 5;
    }
    else if (sizeof(Number) == 8 && (byte & 0x01u) == 0)
    {
        // This lead byte has no payload bits; the six continuation bytes supply all 36.
        result = 0;
        continuation = 6;
    }
    else
    {
        *value = malformed;
        return true;
    }
    for (; continuation > 0; --continuation)
    {
        if (! in.readRawUInt32(&byte, 8))
            return false;
        if (raw != nullptr)
            raw[(*rawLength)++] = static_cast<uint8_t>(byte);
        if ((byte & 0xC0u) != 0x80u)
        {
            *value = malformed;
            return true;
        }
        result = (result << 6) | (byte & 0x3Fu);
    }
    *value = result;
    return true;
}
} // namespace

bool BvacBitReader::readCodedNumber32(uint32_t* value, uint8_t* raw, uint32_t* rawLength)
{
    return readCodedNumber(*this, value, raw, rawLength);
}

bool BvacBitReader::readCodedNumber64(uint64_t* value, uint8_t* raw, uint32_t* rawLength)
{
    return readCodedNumber(*this, value, raw, rawLength);
}

// Counts in bits from the current position. Raw and byte-block reads then draw it down through
// takeFromLimit().
void BvacBitReader::setLimit(uint32_t bits)
{
    limitSet = true;
    limit = bits;
}

void BvacBitReader::removeLimit()
{
    limitSet = false;
    limit = kNone;
}

uint32_t BvacBitReader::limitRemaining() const
{
    return limit;
}

// Unlike removeLimit(), this leaves limitSet true; takeFromLimit() lets reads pass in either
// state.
void BvacBitReader::invalidateLimit()
{
    limit = kNone;
}

void BvacBitReader::setFramesyncLocation()
{
    // Kept as the resume point, one byte past the current position.
    lastSeenFramesync = consumedWords * 4u + consumedBits / 8u + 1u;
}

// Moves the position back within the buffered data, so decoding can resume after a sync code.
// Without a remembered location it goes to the start of the buffer and returns false.
bool BvacBitReader::rewindToAfterLastSeenFramesync()
{
    if (lastSeenFramesync == kNone)
    {
        consumedWords = 0;
        consumedBits = 0;
        return false;
    }
    uint32_t position = lastSeenFramesync;
    const uint32_t held = words * 4u + bytes;
    // The stored location is one byte ahead of where it was taken, so it can lie past the data
    // held.
    if (position > held)
        position = held;
    // Splits the byte offset into word and bit: position 7 becomes word 1, bit 24.
    consumedWords = position / 4u;
    consumedBits = (position % 4u) * 8u;
    return true;
}
