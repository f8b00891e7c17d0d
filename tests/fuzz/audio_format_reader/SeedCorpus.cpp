// Writes the reader fuzzer's seed corpus: small streams from the encoder (with and without their
// final stream information, damaged and not, several depths, block sizes and channel counts),
// each behind the fuzzer's 8 option and request bytes.
//   audio_format_reader_seeds <output folder>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "EncoderHarness.h"
#include "TestSignals.h"

using namespace obx::test;

namespace
{
// Options: 0x01 skip checksums, 0x02 forward-only input, 0x04 memory-mapped reader, 0x08 a null
// destination channel, bits 4-5 destination channels - 1. Requests: start / 61 in the low 10
// bits, (length - 1) / 157 in the top 6.
void write(const std::string& folder, const std::string& name, uint8_t options, const std::vector<uint8_t>& stream)
{
    std::vector<uint8_t> bytes = { options, 0x08, 0x10, 0x00, 0x00, 0x24, 0x40, 0x07 };
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    std::ofstream(folder + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> encode(const Channels& input, uint32_t bits, uint32_t blockSize, bool seekable)
{
    EncodeSettings settings;
    settings.channels = static_cast<uint32_t>(input.size());
    settings.bitsPerSample = bits;
    settings.blockSize = blockSize;
    settings.seekable = seekable;
    return encodeStream(input, settings).bytes;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 1;
    }
    const std::string folder = argv[1];

    const Channels stereo16 = musicLike(2500, 44100, 16, 2, 1);
    write(folder, "stereo16_mapped", 0x14, encode(stereo16, 16, 576, true));
    write(folder, "stereo16_without_total_forward", 0x16, encode(stereo16, 16, 576, false));

    std::vector<uint8_t> damaged = encode(stereo16, 16, 576, true);
    damaged[damaged.size() / 2] ^= 0x10;
    write(folder, "stereo16_damaged_mapped", 0x1C, damaged);
    write(folder, "stereo16_damaged_unchecked", 0x05, damaged);

    write(folder, "mono24_null_channel", 0x3C, encode({ randomWalk(1500, 24, 2, 4000) }, 24, 1024, true));
    write(folder, "mono8_tiny_blocks", 0x26, encode({ randomWalk(700, 8, 3, 9) }, 8, 32, true));

    Channels eight;
    for (uint32_t ch = 0; ch < 8; ++ch)
        eight.push_back(randomWalk(300, 12, 10 + ch, 50));
    write(folder, "eight12_forward", 0x32, encode(eight, 12, 192, false));
    write(folder, "stereo32_mapped", 0x14,
        encode({ randomWalk(400, 32, 4, 1 << 28), randomWalk(400, 32, 5, 1 << 28) }, 32, 128, true));
    return 0;
}
