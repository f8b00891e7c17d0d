/*
 * Computes the CRC-8 and CRC-16 checksums of the stream, most significant bit first, from tables
 * built at compile time. The CRC-16 routines take eight bytes per step through foldEight and
 * finish the remainder with step. The update functions take and return the running value, so data
 * may be split at any point without changing the result.
 */
#include "audioformat/codec/Crc.h"

#include <array>

namespace
{
// Each entry is the remainder of one byte after eight shifts. Byte 1 reaches 0x80 after seven; the
// eighth gives 0x100 ^ 0x07, and the cast keeps 0x07. Bits above the eighth are never tested, so
// they can stay until then.
constexpr std::array<uint8_t, 256> makeCrc8Table()
{
    std::array<uint8_t, 256> table {};
    for (unsigned byte = 0; byte < 256; ++byte)
    {
        unsigned crc = byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80u) != 0 ? ((crc << 1) ^ 0x07u) : (crc << 1);
        table[byte] = static_cast<uint8_t>(crc);
    }
    return table;
}

// Table k advances a byte's contribution by k further zero bytes, so eight bytes can be folded in
// one step (slicing by eight).
using Crc16Tables = std::array<std::array<uint16_t, 256>, 8>;

constexpr Crc16Tables makeCrc16Tables()
{
    Crc16Tables tables {};
    for (unsigned byte = 0; byte < 256; ++byte)
    {
        unsigned crc = byte << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000u) != 0 ? ((crc << 1) ^ 0x8005u) : (crc << 1);
        tables[0][byte] = static_cast<uint16_t>(crc);
    }
    for (size_t k = 1; k < 8; ++k)
        for (unsigned byte = 0; byte < 256; ++byte)
        {
            // Runs the previous table's value through one more zero byte, the same calculation as
            // step with byte 0.
            const unsigned previous = tables[k - 1][byte];
            tables[k][byte] = static_cast<uint16_t>((previous << 8) ^ tables[0][previous >> 8]);
        }
    return tables;
}

constexpr std::array<uint8_t, 256> kCrc8Table = makeCrc8Table();
constexpr Crc16Tables kCrc16Tables = makeCrc16Tables();

inline uint16_t step(uint16_t crc, uint8_t byte)
{
    return static_cast<uint16_t>((crc << 8) ^ kCrc16Tables[0][(crc >> 8) ^ byte]);
}

// The running CRC overlaps just the first two bytes. b[0] has seven bytes after it and so uses
// table 7, while b[7] has none and uses table 0.
inline uint16_t foldEight(uint16_t crc, const uint8_t b[8])
{
    return static_cast<uint16_t>(kCrc16Tables[7][b[0] ^ (crc >> 8)] ^ kCrc16Tables[6][b[1] ^ (crc & 0xFF)]
                                 ^ kCrc16Tables[5][b[2]] ^ kCrc16Tables[4][b[3]] ^ kCrc16Tables[3][b[4]]
                                 ^ kCrc16Tables[2][b[5]] ^ kCrc16Tables[1][b[6]] ^ kCrc16Tables[0][b[7]]);
}
} // namespace

uint8_t bvacCrc8(const uint8_t* data, size_t length)
{
    uint8_t crc = 0;
    for (size_t i = 0; i < length; ++i)
        crc = kCrc8Table[crc ^ data[i]];
    return crc;
}

uint16_t bvacCrc16UpdateByte(uint8_t byte, uint16_t crc)
{
    return step(crc, byte);
}

uint16_t bvacCrc16Update(const uint8_t* data, size_t length, uint16_t crc)
{
    while (length >= 8)
    {
        crc = foldEight(crc, data);
        data += 8;
        length -= 8;
    }
    while (length-- > 0)
        crc = step(crc, *data++);
    return crc;
}

uint16_t bvacCrc16(const uint8_t* data, size_t length)
{
    return bvacCrc16Update(data, length, 0);
}

// Takes each word by value, highest byte first, whatever the host's byte order: 0x01020304 counts
// as 01 02 03 04. Words already swapped to stream order on a little-endian host would give a
// different result; those belong in bvacCrc16Update as bytes.
uint16_t bvacCrc16UpdateWords(const uint32_t* words, size_t count, uint16_t crc)
{
    while (count >= 2)
    {
        const uint32_t a = words[0];
        const uint32_t b = words[1];
        const uint8_t bytes[8] = { static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(a >> 16),
            static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a), static_cast<uint8_t>(b >> 24),
            static_cast<uint8_t>(b >> 16), static_cast<uint8_t>(b >> 8), static_cast<uint8_t>(b) };
        crc = foldEight(crc, bytes);
        words += 2;
        count -= 2;
    }
    if (count == 1)
    {
        const uint32_t a = words[0];
        crc = step(crc, static_cast<uint8_t>(a >> 24));
        crc = step(crc, static_cast<uint8_t>(a >> 16));
        crc = step(crc, static_cast<uint8_t>(a >> 8));
        crc = step(crc, static_cast<uint8_t>(a));
    }
    return crc;
}
