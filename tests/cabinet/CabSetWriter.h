/*
 * Serialises a cab set held in plain structs into the binary stream that the reader expects. The
 * structs nest as microphone, row and response, and write() walks them in that order. Optional
 * "declared" fields replace a count or size in the stream without touching the data behind it,
 * which is how inconsistent streams are made. noiseMic() fills a microphone with repeatable random
 * responses.
 */
#pragma once

// Writes "BVCB" cab-set streams for tests and benchmarks, including deliberately damaged ones.

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace obx::test
{
struct CabSetWriter
{
    struct Response
    {
        std::vector<float> samples;
        // Selects zlib data; when false the floats are stored as they are and the uncompressed
        // size is written as 0.
        bool compressed = true;
        std::optional<int> declaredUncompressedSize; // what the record claims instead of the truth
        std::optional<int> declaredStoredSize;
    };

    struct Row
    {
        std::vector<Response> responses;
        // Stands in for the number of responses in the stream; the responses present are still all
        // written.
        std::optional<int> declaredCount;
    };

    struct Mic
    {
        int key = 0;
        std::vector<Row> rows;
        std::optional<int> declaredCount;
    };

    juce::String text1 { "00000000-0000-0000-0000-000000000001" };
    juce::String text2, text3;
    std::int16_t version = 1;
    double gain = 0.0;
    std::vector<Mic> mics;
    std::optional<int> declaredMicCount;
    std::uint32_t closingMagic = 0x42435642; // "BVCB"

    // Longest response in samples across all microphones, 0 when there are none. It's written near
    // the end of the stream.
    int longestLength() const
    {
        std::size_t longest = 0;
        for (const auto& mic : mics)
            for (const auto& row : mic.rows)
                for (const auto& response : row.responses)
                    longest = std::max(longest, response.samples.size());
        return static_cast<int>(longest);
    }

    // The order and width of these writes are the file format, so a change has to match the
    // reader.
    juce::MemoryBlock write() const
    {
        juce::MemoryOutputStream out;
        out.write("BVCB", 4);
        out.writeShort(version);
        out.writeString(text1);
        out.writeString(text2);
        out.writeString(text3);
        out.writeDouble(gain);
        out.writeInt(declaredMicCount.value_or(static_cast<int>(mics.size())));
        for (const auto& mic : mics)
        {
            out.writeInt(mic.key);
            out.writeInt(mic.declaredCount.value_or(static_cast<int>(mic.rows.size())));
            for (std::size_t r = 0; r < mic.rows.size(); ++r)
            {
                const auto& row = mic.rows[r];
                // Spreads the rows over 0 to 100 with integer division: 4 rows give 0, 33, 66 and
                // 100. The lower bound of 1 avoids dividing by zero for a single row, which gets
                // 0.
                out.writeInt(static_cast<int>(r) * 100 / std::max<int>(1, static_cast<int>(mic.rows.size()) - 1));
                out.writeInt(row.declaredCount.value_or(static_cast<int>(row.responses.size())));
                for (std::size_t p = 0; p < row.responses.size(); ++p)
                {
                    const auto& response = row.responses[p];
                    const auto rawBytes = response.samples.size() * sizeof(float);
                    juce::MemoryBlock data(response.samples.data(), rawBytes);
                    if (response.compressed)
                    {
                        juce::MemoryOutputStream packed;
                        {
                            // The inner scope matters: destroying the compressor flushes the rest
                            // of the zlib data, so the packed block is complete only afterwards.
                            juce::GZIPCompressorOutputStream zlib(packed, 9);
                            zlib.write(response.samples.data(), rawBytes);
                        }
                        data = packed.getMemoryBlock();
                    }
                    out.writeInt(static_cast<int>(p) * 20);
                    out.writeInt(response.declaredUncompressedSize.value_or(
                        response.compressed ? static_cast<int>(rawBytes) : 0));
                    out.writeInt(response.declaredStoredSize.value_or(static_cast<int>(data.getSize())));
                    // Writes the real number of bytes even if another size was declared, so a
                    // wrong size makes the reader lose its place.
                    out.write(data.getData(), data.getSize());
                    out.writeString("r" + juce::String(static_cast<int>(r)) + "p" + juce::String(static_cast<int>(p)));
                }
            }
        }
        out.writeInt(longestLength());
        // Copied in the machine's byte order; on a little-endian machine 0x42435642 comes out as
        // the bytes B, V, C, B.
        out.write(&closingMagic, 4);
        return out.getMemoryBlock();
    }
};

// A microphone with rows x positions decaying noise responses; lengths vary between
// minLength and maxLength, and every third response is stored raw.
inline CabSetWriter::Mic noiseMic(int key, int rows, int positions, int minLength, int maxLength, unsigned seed)
{
    // Lengths and samples draw from this one generator, so changing the order or number of draws
    // changes all later responses for the same seed.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> lengthDist(minLength, maxLength);
    std::normal_distribution<float> noise(0.0f, 0.3f);

    CabSetWriter::Mic mic;
    mic.key = key;
    int count = 0;
    for (int r = 0; r < rows; ++r)
    {
        CabSetWriter::Row row;
        for (int p = 0; p < positions; ++p)
        {
            CabSetWriter::Response response;
            const auto length = lengthDist(rng);
            for (int i = 0; i < length; ++i)
                response.samples.push_back(
                    noise(rng) * std::exp(-3.0f * static_cast<float>(i) / static_cast<float>(length)));
            // The count runs on across rows: with 4 positions the raw ones are r0p0, r0p3, r1p2
            // and r2p1.
            response.compressed = (count++ % 3) != 0;
            row.responses.push_back(std::move(response));
        }
        mic.rows.push_back(std::move(row));
    }
    return mic;
}
} // namespace obx::test
