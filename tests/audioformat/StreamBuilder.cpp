/*
 * Packs audio into complete compressed streams, one bit at a time. buildStream cuts the signal
 * into blocks, and buildFrame turns each into a header, one subframe per channel and two
 * checksums; the stream information is written after the frames are built, because it can carry
 * their sizes. Within a subframe the samples lose their wasted bits, are predicted, and leave a
 * residual that is Rice coded or stored raw. The specs are obeyed rather than optimised, so
 * callers must give settings that suit the signal. The patching helpers edit a finished frame and
 * then restore its checksums.
 */
#include "StreamBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "audioformat/codec/Crc.h"
#include "audioformat/codec/Md5.h"

namespace obx::test
{
// Bits go out most significant first, and a new zero byte is added whenever the last one is full.
// Putting 5 in 3 bits into an empty packer leaves 0xA0. Bits of the value above the given width
// are dropped, and a width of 0 writes nothing.
void BitPacker::put(uint64_t value, uint32_t bits)
{
    for (uint32_t i = bits; i-- > 0;)
    {
        if (bitCount % 8 == 0)
            data.push_back(0);
        if ((value >> i) & 1u)
            data.back() |= static_cast<uint8_t>(0x80u >> (bitCount % 8));
        ++bitCount;
    }
}

void BitPacker::putSigned(int64_t value, uint32_t bits)
{
    // Keeps the low bits of the two's complement form: -3 in 5 bits becomes 11101. Width 64 has
    // its own branch because shifting a 64-bit value by 64 is undefined.
    const uint64_t mask = bits >= 64 ? ~uint64_t { 0 } : (uint64_t { 1 } << bits) - 1;
    put(static_cast<uint64_t>(value) & mask, bits);
}

void BitPacker::putUnary(uint64_t zeros)
{
    for (uint64_t i = 0; i < zeros; ++i)
        put(0, 1);
    put(1, 1);
}

void BitPacker::putRice(int64_t value, uint32_t parameter)
{
    // Folds signed values so that small magnitudes stay small: 0, -1, 1, -2 become 0, 1, 2, 3.
    // Adding 1 before negating avoids overflow at the lowest value. With parameter 2, -5 folds to
    // 9, giving quotient 2 as 001 and remainder 1 as 01.
    const uint64_t folded = value >= 0 ? static_cast<uint64_t>(value) * 2 : static_cast<uint64_t>(-(value + 1)) * 2 + 1;
    putUnary(folded >> parameter);
    put(folded & ((uint64_t { 1 } << parameter) - 1), parameter);
}

// Uses the UTF-8 byte pattern, extended to seven bytes, so values must stay below 2^36. The count
// of leading ones in the first byte is the total length, and each later byte carries six bits. 300
// needs one continuation byte and becomes 0xC4 0xAC.
void BitPacker::putCodedNumber(uint64_t value)
{
    if (value < 0x80)
    {
        put(value, 8);
        return;
    }
    uint32_t continuation = value < 0x800         ? 1
                            : value < 0x10000     ? 2
                            : value < 0x200000    ? 3
                            : value < 0x4000000   ? 4
                            : value < 0x80000000u ? 5
                                                  : 6;
    const uint32_t leadOnes = continuation + 1;
    const uint64_t lead = (0xFFu << (8 - leadOnes)) & 0xFFu;
    put(lead | (value >> (6 * continuation)), 8);
    for (uint32_t i = continuation; i-- > 0;)
        put(0x80u | ((value >> (6 * i)) & 0x3Fu), 8);
}

void BitPacker::alignWithZeros()
{
    while (bitCount % 8 != 0)
        put(0, 1);
}

void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}

namespace
{
// Must fold exactly as putRice does, or the costs compared below would not match the bits written.
uint64_t foldedOf(int64_t v)
{
    return v >= 0 ? static_cast<uint64_t>(v) * 2 : static_cast<uint64_t>(-(v + 1)) * 2 + 1;
}

// Tries every parameter and counts the exact bits: the stop bit, k low bits and the unary
// quotient. Residuals 0, -1, 3 cost 10, 9 and 10 bits for k of 0, 1 and 2, so 1 wins. A tie keeps
// the smaller parameter, and an empty partition gets 0.
uint32_t cheapestParameter(const int64_t* residual, size_t count, uint32_t maxParameter)
{
    uint32_t best = 0;
    uint64_t bestBits = ~uint64_t { 0 };
    for (uint32_t k = 0; k <= maxParameter; ++k)
    {
        uint64_t bits = 0;
        for (size_t i = 0; i < count; ++i)
            bits += 1 + k + (foldedOf(residual[i]) >> k);
        if (bits < bestBits)
        {
            bestBits = bits;
            best = k;
        }
    }
    return best;
}

std::vector<int32_t> fitCoefficients(const std::vector<int64_t>& x, uint32_t order, uint32_t precision, int* shiftOut)
{
    std::vector<double> r(order + 1, 0.0);
    for (uint32_t lag = 0; lag <= order; ++lag)
        for (size_t i = lag; i < x.size(); ++i)
            r[lag] += static_cast<double>(x[i]) * static_cast<double>(x[i - lag]);
    // The small lift keeps the starting error above zero for a silent signal, so the first
    // division below is defined.
    r[0] = r[0] * (1.0 + 1e-9) + 1e-9;
    std::vector<double> a(order, 0.0);
    double err = r[0];
    for (uint32_t i = 0; i < order; ++i)
    {
        double acc = r[i + 1];
        for (uint32_t j = 0; j < i; ++j)
            acc -= a[j] * r[i - j];
        const double k = acc / err;
        // The update reads the old coefficients from both ends, so it is built in a copy; writing
        // in place would mix old and new values.
        std::vector<double> next = a;
        next[i] = k;
        for (uint32_t j = 0; j < i; ++j)
            next[j] = a[j] - k * a[i - 1 - j];
        a = next;
        err *= (1.0 - k * k);
        // Nothing is left to predict, and going on would divide by zero or a negative error. The
        // coefficients not yet reached stay 0.
        if (err <= 0)
            break;
    }
    double cmax = 0;
    for (double c : a)
        cmax = std::max(cmax, std::fabs(c));
    // Picks the shift that lets the largest coefficient fill the precision. With precision 15 and
    // a largest value of 1.8, the exponent is 1 and the shift 13, so 1.8 becomes 14746, under the
    // limit of 16383. The range 0 to 15 also fits the signed 5-bit shift field.
    int exponent = 0;
    std::frexp(cmax > 0 ? cmax : 1.0, &exponent);
    int shift = static_cast<int>(precision) - 1 - exponent;
    shift = std::clamp(shift, 0, 15);
    const int32_t qmax = (1 << (precision - 1)) - 1;
    std::vector<int32_t> q(order);
    // Rounding can push a value just past the limit, hence the clamp.
    for (uint32_t j = 0; j < order; ++j)
        q[j] = std::clamp(static_cast<int32_t>(std::lround(a[j] * std::ldexp(1.0, shift))), -qmax - 1, qmax);
    *shiftOut = shift;
    return q;
}

// The spec is taken by value, so lowering the partition order here affects this block alone. For
// 1000 samples, order 4 would need 16 equal partitions and fails; order 3 gives 8 of 125.
void encodeResidual(
    BitPacker& out, SubframeSpec spec, const std::vector<int64_t>& residual, size_t blockSize, uint32_t order)
{
    // Like an encoder, fall back to a partition order the block size allows (a short last block).
    while (spec.partitionOrder > 0
           && (blockSize % (size_t { 1 } << spec.partitionOrder) != 0 || (blockSize >> spec.partitionOrder) < order))
        --spec.partitionOrder;
    const uint32_t partitions = 1u << spec.partitionOrder;
    const size_t perPartition = blockSize >> spec.partitionOrder;
    if (perPartition < order)
        throw std::invalid_argument("partition order too high for the predictor order");
    // The coding method is written once, ahead of the partitions, so all parameters must be known
    // first. One above 14 moves the whole block to five-bit parameters, because 15 is the four-bit
    // escape code. The search stops at 30 since 31 is the five-bit one.
    std::vector<uint32_t> parameters(partitions);
    bool fiveBit = spec.fiveBitParameters;
    size_t start = 0;
    for (uint32_t p = 0; p < partitions; ++p)
    {
        // The first partition is shorter because the warm-up samples have no residual. With 4096
        // samples, order 2 and 8 partitions, it holds 510 and the others 512.
        const size_t count = p == 0 ? perPartition - order : perPartition;
        parameters[p] = spec.riceParameter >= 0 ? static_cast<uint32_t>(spec.riceParameter)
                                                : cheapestParameter(residual.data() + start, count, 30);
        if (parameters[p] > 14)
            fiveBit = true;
        start += count;
    }
    out.put(fiveBit ? 1 : 0, 2);
    out.put(spec.partitionOrder, 4);
    const uint32_t parameterBits = fiveBit ? 5 : 4;
    start = 0;
    for (uint32_t p = 0; p < partitions; ++p)
    {
        const size_t count = p == 0 ? perPartition - order : perPartition;
        // Raw residuals must fit the chosen width, as putSigned drops higher bits. Width 0 writes
        // no residual at all, so it suits only zeros.
        if (spec.escapeBits >= 0)
        {
            out.put(fiveBit ? 31 : 15, parameterBits);
            out.put(static_cast<uint32_t>(spec.escapeBits), 5);
            if (spec.escapeBits > 0)
                for (size_t i = 0; i < count; ++i)
                    out.putSigned(residual[start + i], static_cast<uint32_t>(spec.escapeBits));
        }
        else
        {
            out.put(parameters[p], parameterBits);
            for (size_t i = 0; i < count; ++i)
                out.putRice(residual[start + i], parameters[p]);
        }
        start += count;
    }
}

// Writes one channel in the order header, warm-up samples, predictor settings, residual. The width
// is that of the coded signal, so a side channel comes in one bit wider than the audio.
void encodeSubframe(BitPacker& out, SubframeSpec spec, const std::vector<int64_t>& samples, uint32_t width)
{
    const uint32_t wasted = spec.wastedBits;
    const uint32_t w = width - wasted;
    std::vector<int64_t> x(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
    {
        // Wasted bits must be zero in every sample or the shift would lose audio. With 3 wasted
        // bits 40 is coded as 5, while 41 throws.
        if (wasted > 0 && (samples[i] & ((int64_t { 1 } << wasted) - 1)) != 0)
            throw std::invalid_argument("sample not divisible by the wasted bits");
        x[i] = samples[i] >> wasted;
    }
    // Fitted here, on the signal as it will be coded, after any stereo transform and wasted-bit
    // shift. This replaces the coefficients and shift in the local copy of the spec.
    if (spec.kind == SubframeKind::Lpc && spec.fitLpc)
        spec.coefficients = fitCoefficients(x, spec.order, spec.precision, &spec.shift);

    // The type values leave the lowest bit clear for the wasted-bits flag. Fixed order 2 gives
    // 0x14 and LPC order 8 gives 0x4E.
    uint32_t type = 0;
    switch (spec.kind)
    {
        case SubframeKind::Constant: type = 0x00; break;
        case SubframeKind::Verbatim: type = 0x02; break;
        case SubframeKind::Fixed: type = 0x10 | (spec.order << 1); break;
        case SubframeKind::Lpc: type = 0x40 | ((spec.order - 1) << 1); break;
    }
    out.put(type | (wasted > 0 ? 1u : 0u), 8);
    if (wasted > 0)
        out.putUnary(wasted - 1);

    const size_t n = x.size();
    // Only the first sample is stored, so the caller must use this kind for blocks of equal
    // samples.
    if (spec.kind == SubframeKind::Constant)
    {
        out.putSigned(x[0], w);
        return;
    }
    if (spec.kind == SubframeKind::Verbatim)
    {
        for (int64_t v : x)
            out.putSigned(v, w);
        return;
    }
    // The predictor needs this many earlier samples, which go out unpredicted at full width. The
    // block must hold at least that many.
    const uint32_t order = spec.order;
    for (uint32_t i = 0; i < order; ++i)
        out.putSigned(x[i], w);
    std::vector<int64_t> residual(n - order);
    if (spec.kind == SubframeKind::Fixed)
    {
        for (size_t i = order; i < n; ++i)
        {
            int64_t prediction = 0;
            // Each order extends a polynomial through the previous samples: after 10 and 13, order
            // 2 predicts 16. Order 0 predicts 0, so the residual is the signal itself.
            switch (order)
            {
                case 1: prediction = x[i - 1]; break;
                case 2: prediction = 2 * x[i - 1] - x[i - 2]; break;
                case 3: prediction = 3 * x[i - 1] - 3 * x[i - 2] + x[i - 3]; break;
                case 4: prediction = 4 * x[i - 1] - 6 * x[i - 2] + 4 * x[i - 3] - x[i - 4]; break;
                default: break;
            }
            residual[i - order] = x[i] - prediction;
        }
    }
    else
    {
        out.put(spec.precision - 1, 4);
        out.putSigned(spec.shift, 5);
        for (uint32_t j = 0; j < order; ++j)
            out.putSigned(spec.coefficients[j], spec.precision);
        for (size_t i = order; i < n; ++i)
        {
            int64_t sum = 0;
            for (uint32_t j = 0; j < order; ++j)
                sum += int64_t { spec.coefficients[j] } * x[i - 1 - j];
            // The right shift rounds down, also for negative sums: -5 shifted by 1 is -3. A
            // decoder has to round the same way to restore the sample.
            residual[i - order] = x[i] - (sum >> spec.shift);
        }
    }
    for (int64_t r : residual)
        if (r < INT32_MIN || r > INT32_MAX)
            throw std::invalid_argument("residual does not fit in 32 bits");
    encodeResidual(out, spec, residual, n, order);
}

uint32_t blockSizeCode(uint32_t blockSize)
{
    switch (blockSize)
    {
        case 192: return 1;
        case 576: return 2;
        case 1152: return 3;
        case 2304: return 4;
        case 4608: return 5;
        case 256: return 8;
        case 512: return 9;
        case 1024: return 10;
        case 2048: return 11;
        case 4096: return 12;
        case 8192: return 13;
        case 16384: return 14;
        case 32768: return 15;
        // Other sizes are spelled out later in the header, as size minus 1 in 8 bits for code 6 or
        // 16 bits for code 7. A block of 100 gives code 6 and the byte 99.
        default: return blockSize <= 256 ? 6 : 7;
    }
}

// Rates outside the table pick a unit: 12000 takes code 12 and is stored as 12, 37800 takes code
// 14 and is stored as 3780, and 11025 takes code 13 as it is. 0 means the header cannot express
// the rate, leaving it to the stream information.
uint32_t sampleRateCode(uint32_t rate)
{
    constexpr uint32_t table[] = { 88200, 176400, 192000, 8000, 16000, 22050, 24000, 32000, 44100, 48000, 96000 };
    for (uint32_t i = 0; i < 11; ++i)
        if (table[i] == rate)
            return i + 1;
    if (rate <= 255000 && rate % 1000 == 0)
        return 12;
    if (rate <= 655350 && rate % 10 == 0)
        return 14;
    if (rate <= 65535)
        return 13;
    return 0;
}

uint32_t sampleSizeCode(uint32_t bps)
{
    switch (bps)
    {
        case 8: return 1;
        case 12: return 2;
        case 16: return 4;
        case 20: return 5;
        case 24: return 6;
        case 32: return 7;
        // Depths without a code, such as 17, are left to the stream information.
        default: return 0;
    }
}
} // namespace

// Needs at least one channel, all of equal length, and exactly two for a stereo assignment.
BuiltFrame buildFrame(const FrameSpec& spec, const std::vector<std::vector<int32_t>>& channels)
{
    const size_t channelCount = channels.size();
    const uint32_t blockSize = static_cast<uint32_t>(channels[0].size());
    std::vector<std::vector<int64_t>> coded(channelCount);
    std::vector<uint32_t> widths(channelCount, spec.bitsPerSample);
    for (size_t ch = 0; ch < channelCount; ++ch)
        coded[ch].assign(channels[ch].begin(), channels[ch].end());
    if (spec.assignment != BVAC_CHANNEL_ASSIGNMENT_INDEPENDENT)
    {
        std::vector<int64_t> side(blockSize), mid(blockSize);
        for (uint32_t i = 0; i < blockSize; ++i)
        {
            // A 16-bit difference can reach 65535, so the side channel gets one more bit. Mid
            // drops the lowest bit of the sum, but side has the same parity and restores it: 5 and
            // 2 give side 3 and mid 3, and 2 * 3 + 1 is the sum 7.
            side[i] = int64_t { channels[0][i] } - channels[1][i];
            mid[i] = (int64_t { channels[0][i] } + channels[1][i]) >> 1;
        }
        if (spec.assignment == BVAC_CHANNEL_ASSIGNMENT_LEFT_SIDE)
        {
            coded[1] = side;
            widths[1] += 1;
        }
        else if (spec.assignment == BVAC_CHANNEL_ASSIGNMENT_RIGHT_SIDE)
        {
            coded[0] = side;
            widths[0] += 1;
        }
        else
        {
            coded[0] = mid;
            coded[1] = side;
            widths[1] += 1;
        }
    }

    BitPacker out;
    out.put(0xFFF8u | (spec.variableBlockSize ? 1u : 0u), 16);
    const uint32_t bsCode = blockSizeCode(blockSize);
    const uint32_t rateCode = spec.rateFromStreamInfo ? 0 : sampleRateCode(spec.sampleRate);
    out.put(bsCode, 4);
    out.put(rateCode, 4);
    // 7 is the code for eight independent channels. The stereo codes add the enum's numeric value
    // to it, so renumbering the enum would change the stream.
    const uint32_t channelCode = spec.assignment == BVAC_CHANNEL_ASSIGNMENT_INDEPENDENT
                                     ? static_cast<uint32_t>(channelCount - 1)
                                     : 7u + spec.assignment;
    out.put(channelCode, 4);
    out.put(spec.bitsFromStreamInfo ? 0 : sampleSizeCode(spec.bitsPerSample), 3);
    out.put(0, 1);
    out.putCodedNumber(spec.number);
    // These optional fields follow the coded number, block size before rate, and must agree with
    // the codes already written.
    if (bsCode == 6)
        out.put(blockSize - 1, 8);
    else if (bsCode == 7)
        out.put(blockSize - 1, 16);
    if (rateCode == 12)
        out.put(spec.sampleRate / 1000, 8);
    else if (rateCode == 13)
        out.put(spec.sampleRate, 16);
    else if (rateCode == 14)
        out.put(spec.sampleRate / 10, 16);
    BuiltFrame frame;
    // The fields so far add up to whole bytes, so the byte count is exact and the checksum needs
    // no padding first.
    frame.headerLength = out.bytes().size();
    out.put(bvacCrc8(out.bytes().data(), frame.headerLength), 8);
    for (size_t ch = 0; ch < channelCount; ++ch)
    {
        // A short list repeats its last entry for the remaining channels, so it must hold at least
        // one.
        const SubframeSpec& sub = spec.subframes[ch < spec.subframes.size() ? ch : spec.subframes.size() - 1];
        encodeSubframe(out, sub, coded[ch], widths[ch]);
    }
    // The CRC-16 works on whole bytes and covers everything before it, the CRC-8 included.
    out.alignWithZeros();
    out.put(bvacCrc16(out.bytes().data(), out.bytes().size()), 16);
    frame.bytes = out.bytes();
    return frame;
}

void resealFrame(BuiltFrame& frame)
{
    // The CRC-8 comes first because the CRC-16 covers it too. Both are overwritten in place, so
    // the frame length and headerLength must still be right.
    frame.bytes[frame.headerLength] = bvacCrc8(frame.bytes.data(), frame.headerLength);
    const size_t body = frame.bytes.size() - 2;
    const uint16_t crc = bvacCrc16(frame.bytes.data(), body);
    frame.bytes[body] = static_cast<uint8_t>(crc >> 8);
    frame.bytes[body + 1] = static_cast<uint8_t>(crc);
}

void patchFrameHeader(BuiltFrame& frame, size_t index, uint8_t value)
{
    // The index should lie below headerLength; a change to a checksum byte would be overwritten at
    // once.
    frame.bytes[index] = value;
    resealFrame(frame);
}

std::vector<uint8_t> metadataBlock(uint32_t type, const std::vector<uint8_t>& body, bool last)
{
    BitPacker out;
    out.put(last ? 1 : 0, 1);
    out.put(type, 7);
    // Flag, type and length fill exactly four bytes, so the body can be appended bytewise. It must
    // be shorter than 2^24 bytes.
    out.put(body.size(), 24);
    std::vector<uint8_t> bytes = out.bytes();
    append(bytes, body);
    return bytes;
}

std::vector<uint8_t> streamInfoBlock(const StreamInfoSpec& info, bool last)
{
    BitPacker body;
    body.put(info.minBlockSize, 16);
    body.put(info.maxBlockSize, 16);
    body.put(info.minFrameSize, 24);
    body.put(info.maxFrameSize, 24);
    body.put(info.sampleRate, 20);
    // Channels and depth are stored less one, so 8 fits in 3 bits and 32 in 5. The whole body
    // comes to 34 bytes.
    body.put(info.channels - 1, 3);
    body.put(info.bitsPerSample - 1, 5);
    body.put(info.totalSamples, 36);
    for (uint8_t b : info.md5)
        body.put(b, 8);
    return metadataBlock(BVAC_METADATA_TYPE_STREAMINFO, body.bytes(), last);
}

std::array<uint8_t, 16> audioMd5(const std::vector<std::vector<int32_t>>& channels, uint32_t bitsPerSample)
{
    BvacMd5Context context;
    bvacMd5Init(&context);
    std::vector<const int32_t*> pointers;
    for (const auto& ch : channels)
        pointers.push_back(ch.data());
    // The sample size is rounded up to whole bytes: 12 bits take 2 and 20 take 3.
    bvacMd5Accumulate(&context, pointers.data(), static_cast<uint32_t>(channels.size()),
        static_cast<uint32_t>(channels[0].size()), (bitsPerSample + 7) / 8);
    std::array<uint8_t, 16> digest {};
    bvacMd5Final(&context, digest.data());
    return digest;
}

std::vector<uint8_t> buildStream(const std::vector<std::vector<int32_t>>& channels, const StreamOptions& options)
{
    const size_t total = channels[0].size();
    std::vector<uint8_t> frames;
    uint32_t minFrame = 0xFFFFFF, maxFrame = 0;
    uint64_t frameNumber = 0;
    // The last block may be short: 10000 samples in blocks of 4096 give 4096, 4096 and 1808. The
    // block size must not be 0, or the loop would never advance.
    for (size_t start = 0; start < total; start += options.blockSize, ++frameNumber)
    {
        const size_t n = std::min<size_t>(options.blockSize, total - start);
        std::vector<std::vector<int32_t>> block(channels.size());
        for (size_t ch = 0; ch < channels.size(); ++ch)
            block[ch].assign(channels[ch].begin() + static_cast<ptrdiff_t>(start),
                channels[ch].begin() + static_cast<ptrdiff_t>(start + n));
        FrameSpec spec;
        spec.bitsPerSample = options.bitsPerSample;
        spec.sampleRate = options.sampleRate;
        spec.assignment = options.assignment;
        spec.number = frameNumber;
        spec.subframes = options.subframes;
        const BuiltFrame frame = buildFrame(spec, block);
        if (options.frameOffsets != nullptr)
            options.frameOffsets->push_back(frames.size());
        minFrame = std::min<uint32_t>(minFrame, static_cast<uint32_t>(frame.bytes.size()));
        maxFrame = std::max<uint32_t>(maxFrame, static_cast<uint32_t>(frame.bytes.size()));
        append(frames, frame.bytes);
    }
    StreamInfoSpec info;
    info.minBlockSize = info.maxBlockSize = options.blockSize;
    info.sampleRate = options.sampleRate;
    info.channels = static_cast<uint32_t>(channels.size());
    info.bitsPerSample = options.bitsPerSample;
    info.totalSamples = options.withTotal ? total : 0;
    // Without audio there are no frames, and the sizes stay 0 instead of publishing the starting
    // minimum.
    if (options.withFrameSizes && maxFrame > 0)
    {
        info.minFrameSize = minFrame;
        info.maxFrameSize = maxFrame;
    }
    if (options.withMd5)
        info.md5 = audioMd5(channels, options.bitsPerSample);
    std::vector<uint8_t> stream = { 'B', 'V', 'K', 'Q' };
    // Extra blocks are copied as they stand, so the caller must set the last flag on the final
    // one.
    append(stream, streamInfoBlock(info, options.extraBlocks.empty()));
    for (const auto& block : options.extraBlocks)
        append(stream, block);
    append(stream, frames);
    return stream;
}

// Fits once over the signal as given and leaves fitLpc off, so every frame using this spec shares
// the same coefficients.
SubframeSpec lpcSubframeFor(
    const std::vector<int32_t>& signal, uint32_t order, uint32_t precision, uint32_t partitionOrder)
{
    SubframeSpec spec;
    spec.kind = SubframeKind::Lpc;
    spec.order = order;
    spec.precision = precision;
    spec.partitionOrder = partitionOrder;
    std::vector<int64_t> x(signal.begin(), signal.end());
    spec.coefficients = fitCoefficients(x, order, precision, &spec.shift);
    return spec;
}
} // namespace obx::test
