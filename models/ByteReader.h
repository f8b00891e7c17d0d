#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace nmdl
{

/**
    Sequential little-endian reader over a block of model data. A value that the rest of the block
    cannot supply whole reads as 0 and consumes what is left.
*/
class ByteReader
{
public:
    ByteReader(const void* data, size_t size) noexcept
        : bytes(static_cast<const unsigned char*>(data)), size(data != nullptr ? size : 0)
    {}

    size_t getPosition() const noexcept { return position; }
    size_t getRemaining() const noexcept { return size - position; }

    /** Copies n bytes; when fewer remain, consumes them, zeroes dest and returns false. */
    bool read(void* dest, size_t n) noexcept
    {
        if (n > getRemaining())
        {
            position = size;
            if (n > 0)
                std::memset(dest, 0, n);
            return false;
        }
        if (n > 0)
            std::memcpy(dest, bytes + position, n);
        position += n;
        return true;
    }

    uint8_t readUInt8() noexcept { return readLittleEndian<uint8_t>(); }
    int32_t readInt32() noexcept { return static_cast<int32_t>(readLittleEndian<uint32_t>()); }
    bool readBool() noexcept { return readUInt8() != 0; }

    float readFloat() noexcept { return std::bit_cast<float>(readLittleEndian<uint32_t>()); }
    double readDouble() noexcept { return std::bit_cast<double>(readLittleEndian<uint64_t>()); }

    /** Reads count little-endian float32 values(count * 4 bytes must remain). */
    bool readFloats(float* dest, size_t count) noexcept
    {
        if (count > getRemaining() / 4)
            return false;
        if constexpr (std::endian::native == std::endian::little)
            return read(dest, count * 4);
        for (size_t i = 0; i < count; ++i)
            dest[i] = readFloat();
        return true;
    }

    bool readInt32s(int32_t* dest, size_t count) noexcept
    {
        if (count > getRemaining() / 4)
            return false;
        for (size_t i = 0; i < count; ++i)
            dest[i] = readInt32();
        return true;
    }

private:
    template <typename Unsigned>
    Unsigned readLittleEndian() noexcept
    {
        unsigned char raw[sizeof(Unsigned)];
        if (! read(raw, sizeof(raw)))
            return 0;
        Unsigned value = 0;
        for (size_t i = 0; i < sizeof(Unsigned); ++i)
            value |= static_cast<Unsigned>(static_cast<Unsigned>(raw[i]) << (8 * i));
        return value;
    }

    const unsigned char* bytes;
    size_t size;
    size_t position = 0;
};

} // namespace nmdl
