/*
 * Turns flat-coloured frames into PNG bytes that carry extra tEXt chunks. The strip is drawn with
 * JUCE graphics and encoded by JUCE's PNG writer, and then the new chunks are spliced into the
 * finished bytes. The chunk walker finds the splice point, so the writer's own chunks are copied
 * as they are and CRCs are computed for the added ones alone.
 */
#include "support/PngStrips.h"

#include <zlib.h>

namespace obx::test
{
namespace
{
// PNG stores lengths and CRCs with the high byte first, whatever the host's order: 13 becomes 00
// 00 00 0D.
void appendBigEndian32(juce::MemoryBlock& out, juce::uint32 v)
{
    const unsigned char b[4] = { static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
        static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v) };
    out.append(b, 4);
}

juce::MemoryBlock textChunk(const std::string& keyword)
{
    // Type and data share one string because the CRC covers both, while the length field counts
    // the data alone, hence the minus 4 below. "frame_w=8" gives a 14-byte body and a length of
    // 10, the NUL included.
    std::string body = "tEXt" + keyword + '\0';
    juce::MemoryBlock chunk;
    appendBigEndian32(chunk, static_cast<juce::uint32>(body.size() - 4));
    chunk.append(body.data(), body.size());
    appendBigEndian32(chunk, static_cast<juce::uint32>(crc32(
                                 0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    return chunk;
}
}

std::vector<PngChunk> pngChunks(const juce::MemoryBlock& png)
{
    std::vector<PngChunk> chunks;
    const auto* b = static_cast<const unsigned char*>(png.getData());
    // The walk starts behind the 8-byte signature; 12 is the length, type and CRC fields together.
    // A 13-byte IHDR at 8 has its data end at 29, and the next chunk starts at 33.
    for (size_t pos = 8; pos + 12 <= png.getSize();)
    {
        const size_t length
            = (size_t(b[pos]) << 24) | (size_t(b[pos + 1]) << 16) | (size_t(b[pos + 2]) << 8) | b[pos + 3];
        chunks.push_back({ std::string(reinterpret_cast<const char*>(b + pos + 4), 4), pos, pos + 8 + length });
        pos += length + 12;
    }
    return chunks;
}

juce::MemoryBlock pngWithTextChunks(
    const juce::Image& image, const std::vector<std::string>& keywords, bool afterImageData)
{
    juce::MemoryOutputStream written;
    juce::PNGImageFormat().writeImageToStream(image, written);
    const auto plain = written.getMemoryBlock();

    size_t insertAt = 0;
    for (const auto& chunk : pngChunks(plain))
    {
        if ((! afterImageData && chunk.type == "IHDR") || (afterImageData && chunk.type == "IDAT"))
        {
            // The 4 skips the CRC, so the new chunks land between two whole chunks.
            insertAt = chunk.dataEnd + 4;
            break;
        }
    }
    juce::MemoryBlock out(plain.getData(), insertAt);
    for (const auto& keyword : keywords)
        out.append(textChunk(keyword).getData(), textChunk(keyword).getSize());
    out.append(static_cast<const char*>(plain.getData()) + insertAt, plain.getSize() - insertAt);
    return out;
}

juce::Colour frameColour(int frame)
{
    // Neighbouring frames differ by 2 in red and in green, while blue moves in larger steps: frame
    // 6 is (22, 238, 42), as 222 % 200 + 20 is 42.
    return juce::Colour(static_cast<juce::uint8>(frame * 2 + 10), static_cast<juce::uint8>(250 - frame * 2),
        static_cast<juce::uint8>((frame * 37) % 200 + 20));
}

juce::MemoryBlock filmStripPng(int frameWidth, int frameHeight, int frames, bool vertical, bool withFrameText)
{
    juce::Image strip(juce::Image::ARGB, vertical ? frameWidth : frameWidth * frames,
        vertical ? frameHeight * frames : frameHeight, true);
    juce::Graphics g(strip);
    for (int k = 0; k < frames; ++k)
    {
        g.setColour(frameColour(k));
        g.fillRect(vertical ? juce::Rectangle<int>(0, k * frameHeight, frameWidth, frameHeight)
                            : juce::Rectangle<int>(k * frameWidth, 0, frameWidth, frameHeight));
    }
    std::vector<std::string> texts;
    if (withFrameText)
        texts = { "frame_w=" + std::to_string(frameWidth), "frame_h=" + std::to_string(frameHeight) };
    return pngWithTextChunks(strip, texts);
}
}
