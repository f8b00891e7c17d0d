#pragma once

// The frame-header CRC-8 (polynomial 0x07) and the frame CRC-16 (polynomial 0x8005) of RFC 9639:
// initial value 0, most significant bit first, no final inversion.

#include <cstddef>
#include <cstdint>

uint8_t bvacCrc8(const uint8_t* data, size_t length);
uint16_t bvacCrc16(const uint8_t* data, size_t length);

// Continues a CRC-16 over bytes.
uint16_t bvacCrc16Update(const uint8_t* data, size_t length, uint16_t crc);
// Continues a CRC-16 over one byte.
uint16_t bvacCrc16UpdateByte(uint8_t byte, uint16_t crc);
// Continues a CRC-16 over 32-bit words whose most significant byte comes first in the stream.
uint16_t bvacCrc16UpdateWords(const uint32_t* words, size_t count, uint16_t crc);
