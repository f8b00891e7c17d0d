/*
 * Tests the bit reader, the bit writer and the CRC functions against bit-at-a-time CRCs,
 * hand-packed streams and round trips from writer to reader. ReaderFixture delivers a byte vector
 * through a callback in pieces of a chosen size, so one stream can be read with its refills at
 * different places. The writer tests copy the finished bytes out before they destroy the writer.
 * Random data comes from fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "StreamBuilder.h"
#include "audioformat/codec/BitReader.h"
#include "audioformat/codec/BitWriter.h"
#include "audioformat/codec/Crc.h"

namespace
{
// Bit-at-a-time reference CRCs.
uint8_t referenceCrc8(const uint8_t* data, size_t n)
{
    // Starts at zero and works from the top bit down. The single byte 0x01 reaches 0x80 after
    // seven shifts, and the eighth shifts that bit out and leaves 0x07. Empty input gives 0.
    unsigned crc = 0;
    for (size_t i = 0; i < n; ++i)
    {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x80) ? ((crc << 1) ^ 0x07) & 0xFF : (crc << 1) & 0xFF;
    }
    return static_cast<uint8_t>(crc);
}

uint16_t referenceCrc16(const uint8_t* data, size_t n)
{
    unsigned crc = 0;
    for (size_t i = 0; i < n; ++i)
    {
        // The byte enters at the top of the 16-bit register: 0x01 becomes 0x0100, reaches 0x8000
        // after seven shifts and ends as 0x8005.
        crc ^= unsigned { data[i] } << 8;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x8005) & 0xFFFF : (crc << 1) & 0xFFFF;
    }
    return static_cast<uint16_t>(crc);
}

// Feeds a byte vector to a bit reader in chunks of at most `chunk` bytes.
struct MemorySource
{
    std::vector<uint8_t> bytes;
    // Bytes delivered so far; it never passes the size, so the subtraction in read cannot wrap.
    size_t position = 0;
    size_t chunk = 1 << 20;

    static bool read(uint8_t buffer[], size_t* count, void* client)
    {
        auto* self = static_cast<MemorySource*>(client);
        // On entry the count is the room in the buffer, on return the number of bytes delivered.
        // At the end of the data that number is 0 and the result is false.
        const size_t n = std::min({ *count, self->chunk, self->bytes.size() - self->position });
        if (n > 0)
            std::memcpy(buffer, self->bytes.data() + self->position, n);
        self->position += n;
        *count = n;
        return n > 0;
    }
};

// Owns a reader together with the source it reads from. The reader is given the source's address,
// so the fixture has to stay where it was built while it is in use.
struct ReaderFixture
{
    MemorySource source;
    BvacBitReader* reader = BvacBitReader::create();

    explicit ReaderFixture(std::vector<uint8_t> bytes, size_t chunk = 1 << 20)
    {
        source.bytes = std::move(bytes);
        source.chunk = chunk;
        reader->init(MemorySource::read, &source);
    }
    ~ReaderFixture() { BvacBitReader::destroy(reader); }
};

// Returns a copy, which stays valid after the writer is cleared or destroyed. Callers bring the
// writer to a byte boundary first.
std::vector<uint8_t> writerBytes(BvacBitWriter* writer)
{
    const uint8_t* data = nullptr;
    size_t n = 0;
    EXPECT_TRUE(writer->getBuffer(&data, &n));
    return std::vector<uint8_t>(data, data + n);
}
} // namespace

TEST(CodecCrc, KnownVectorsAndTableFormsMatchBitwiseReference)
{
    const uint8_t header[] = { 0xFF, 0xF8, 0x69, 0x18, 0x00, 0x00 };
    EXPECT_EQ(bvacCrc8(header, sizeof header), 0xBF);
    const uint8_t digits[] = { '1', '2', '3', '4', '5', '6', '7', '8', '9' };
    EXPECT_EQ(bvacCrc16(digits, sizeof digits), 0xFEE8);

    std::mt19937 rng(7);
    // The lengths include the empty input and sit just below, at and just above 8 and 16 bytes.
    for (size_t n : { 0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 100u, 1001u })
    {
        std::vector<uint8_t> data(n);
        for (auto& b : data)
            b = static_cast<uint8_t>(rng());
        EXPECT_EQ(bvacCrc8(data.data(), n), referenceCrc8(data.data(), n)) << n;
        EXPECT_EQ(bvacCrc16(data.data(), n), referenceCrc16(data.data(), n)) << n;
        // The word form continues the byte form over whole words, most significant byte first.
        std::vector<uint32_t> words(n / 4);
        for (size_t w = 0; w < words.size(); ++w)
            words[w] = uint32_t { data[4 * w] } << 24 | uint32_t { data[4 * w + 1] } << 16
                       | uint32_t { data[4 * w + 2] } << 8 | data[4 * w + 3];
        // Starting from a value other than zero shows that both forms carry on from a given CRC.
        // Left-over bytes are not compared: 1001 bytes make 250 words, so 1000 bytes are covered.
        EXPECT_EQ(bvacCrc16UpdateWords(words.data(), words.size(), 0x1234),
            bvacCrc16Update(data.data(), words.size() * 4, 0x1234))
            << n;
    }
}

TEST(CodecBitReader, FieldsAcrossWordsAndSignedWidths)
{
    // 4 bits, then a 32-bit field straddling two words, then 33 bits of 1 followed by zeros.
    obx::test::BitPacker packer;
    packer.put(0xA, 4);
    packer.put(0xDEADBEEF, 32);
    // As a signed 33-bit number, a top bit followed by 32 zeros is -2^32, the lowest value of that
    // width.
    packer.put(uint64_t { 1 } << 32, 33);
    // The bits 101 read as a signed 3-bit number are -3. The fields add up to 72 bits, exactly 9
    // bytes.
    packer.put(0x5, 3);
    packer.alignWithZeros();
    for (size_t chunk : { size_t { 1 }, size_t { 3 }, size_t { 1000 } })
    {
        ReaderFixture f(packer.bytes(), chunk);
        uint32_t value = 0;
        int64_t wide = 0;
        ASSERT_TRUE(f.reader->readRawUInt32(&value, 4));
        EXPECT_EQ(value, 0xAu);
        ASSERT_TRUE(f.reader->readRawUInt32(&value, 32));
        EXPECT_EQ(value, 0xDEADBEEFu);
        ASSERT_TRUE(f.reader->readRawInt64(&wide, 33));
        EXPECT_EQ(wide, -(int64_t { 1 } << 32));
        int32_t small = 0;
        ASSERT_TRUE(f.reader->readRawInt32(&small, 3));
        EXPECT_EQ(small, -3);
        // A width of zero is refused for signed reads but accepted for unsigned ones, where it
        // must overwrite the earlier value with 0.
        EXPECT_FALSE(f.reader->readRawInt32(&small, 0));
        EXPECT_TRUE(f.reader->readRawUInt32(&value, 0));
        EXPECT_EQ(value, 0u);
    }
}

TEST(CodecBitReader, UnaryAndRiceRunsLongerThanTheBuffer)
{
    // A run of 70000 zero bits exceeds the 65536-bit buffer, both as unary and as a Rice value.
    obx::test::BitPacker packer;
    packer.putUnary(70000);
    packer.putRice(35000, 0); // folded 70000
    // Folding turns -2 into 3, so with three low bits this is an empty unary run, the stop bit and
    // 011.
    packer.putRice(-2, 3);
    packer.put(0x3, 2);
    packer.alignWithZeros();
    for (size_t chunk : { size_t { 5 }, size_t { 1 << 20 } })
    {
        ReaderFixture f(packer.bytes(), chunk);
        uint32_t run = 0;
        ASSERT_TRUE(f.reader->readUnaryUnsigned(&run));
        EXPECT_EQ(run, 70000u);
        int32_t value = 0;
        ASSERT_TRUE(f.reader->readRiceSignedBlock(&value, 1, 0));
        EXPECT_EQ(value, 35000);
        ASSERT_TRUE(f.reader->readRiceSignedBlock(&value, 1, 3));
        EXPECT_EQ(value, -2);
        // The two closing bits come out right only if the reads before them used exactly their own
        // bits.
        uint32_t tail = 0;
        ASSERT_TRUE(f.reader->readRawUInt32(&tail, 2));
        EXPECT_EQ(tail, 3u);
    }
}

TEST(CodecBitReader, RiceBlocksMatchWriterAcrossRefills)
{
    std::mt19937 rng(11);
    for (uint32_t parameter : { 0u, 1u, 5u, 14u, 20u, 30u })
    {
        std::vector<int32_t> values(5000);
        // Keeps the unary runs short. With parameter 0 the values span -8 to 7 and fold to at most
        // 15, so a run has at most 15 zeros. The cap at 30 keeps the values within 32 bits for the
        // largest parameter.
        const int64_t range = int64_t { 1 } << std::min<uint32_t>(parameter + 3, 30);
        std::uniform_int_distribution<int64_t> dist(-range, range - 1);
        for (auto& v : values)
            v = static_cast<int32_t>(dist(rng));
        BvacBitWriter* writer = BvacBitWriter::create();
        ASSERT_TRUE(writer->init());
        ASSERT_TRUE(writer->writeRawUInt32(1, 3)); // misalign the block
        ASSERT_TRUE(writer->writeRiceSignedBlock(values.data(), static_cast<uint32_t>(values.size()), parameter));
        ASSERT_TRUE(writer->zeroPadToByteBoundary());
        const auto bytes = writerBytes(writer);
        BvacBitWriter::destroy(writer);
        // Deliveries of 7 bytes do not divide into 4-byte words, so refills leave partial words
        // behind; 4096 is a multiple of the word size.
        for (size_t chunk : { size_t { 7 }, size_t { 4096 } })
        {
            ReaderFixture f(bytes, chunk);
            uint32_t lead = 0;
            ASSERT_TRUE(f.reader->readRawUInt32(&lead, 3));
            std::vector<int32_t> decoded(values.size());
            ASSERT_TRUE(
                f.reader->readRiceSignedBlock(decoded.data(), static_cast<uint32_t>(decoded.size()), parameter));
            EXPECT_EQ(decoded, values) << "parameter " << parameter << " chunk " << chunk;
        }
    }
}

TEST(CodecBitReader, RiceValueLimitIsThirtyTwoBits)
{
    for (uint32_t k : { 12u, 16u, 24u })
    {
        // The largest quotient whose folded value still fits in 32 bits. For k = 12 it is 0xFFFFF,
        // which with zero low bits gives 0xFFFFF000.
        const uint64_t largest = 0xFFFFFFFFu >> k;
        obx::test::BitPacker ok;
        ok.putUnary(largest);
        ok.put(0, k);
        ok.alignWithZeros();
        ReaderFixture good(ok.bytes());
        int32_t value = 0;
        EXPECT_TRUE(good.reader->readRiceSignedBlock(&value, 1, k)) << k;

        obx::test::BitPacker bad;
        // One more zero in the run makes the folded value at least 2^32, for k = 12 exactly
        // 0x100000 << 12, so the read has to fail.
        bad.putUnary(largest + 1);
        bad.put(0, k);
        bad.alignWithZeros();
        ReaderFixture tooLarge(bad.bytes());
        EXPECT_FALSE(tooLarge.reader->readRiceSignedBlock(&value, 1, k)) << k;
    }
}

TEST(CodecBitReader, ReadLimitBreaksOnOverrun)
{
    std::vector<uint8_t> bytes(32, 0x5A);
    uint8_t block[16];
    {
        ReaderFixture f(bytes);
        // Sixteen bytes need 128 bits, one more than this limit allows. After the overrun the
        // remaining limit reads as kNone, not as a left-over count.
        f.reader->setLimit(127);
        EXPECT_FALSE(f.reader->readByteBlockAligned(block, 16));
        EXPECT_EQ(f.reader->limitRemaining(), BvacBitReader::kNone);
    }
    {
        ReaderFixture f(bytes);
        // An exact fit is no overrun: the read succeeds and leaves a limit of 0, which is distinct
        // from kNone.
        f.reader->setLimit(128);
        EXPECT_TRUE(f.reader->readByteBlockAligned(block, 16));
        EXPECT_EQ(f.reader->limitRemaining(), 0u);
        EXPECT_EQ(block[15], 0x5A);
    }
}

TEST(CodecBitReader, CodedNumbers)
{
    struct Case
    {
        std::vector<uint8_t> bytes;
        // Chooses the 64-bit read; 0xFE is a valid first byte there, but not in the 32-bit read.
        bool wide;
        uint64_t value;
        uint32_t consumed;
    };
    // A malformed number is still a successful read, with all bits set as its value. In the second
    // case 0x85 gives its low five bits, 5, and 0x80 adds six zero bits: 5 << 6 = 0x140. In the
    // seven-byte case 0xFE holds no value bits, and 2 followed by five groups of six zero bits
    // gives 2 << 30 = 0x80000000.
    const Case cases[] = {
        { { 0x7F }, false, 0x7F, 1 }, { { 0x85, 0x80 }, false, 0x140, 2 }, // bit 6 is not examined
        { { 0xFF, 0x80 }, false, 0xFFFFFFFFu, 1 }, { { 0xFE, 0x80 }, false, 0xFFFFFFFFu, 1 },
        { { 0xFF, 0x80 }, true, 0xFFFFFFFFFFFFFFFFull, 1 },
        { { 0xFE, 0x82, 0x80, 0x80, 0x80, 0x80, 0x80 }, true, 0x80000000u, 7 },
        { { 0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF }, false, 0x7FFFFFFFu, 6 },
        { { 0xE0, 0x80, 0x41 }, false, 0xFFFFFFFFu, 3 }, // bad continuation byte
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = c.bytes;
        // The spare zero bytes make the coding, not the end of the data, decide how many bytes are
        // consumed.
        bytes.resize(bytes.size() + 8, 0);
        ReaderFixture f(bytes);
        uint8_t raw[16];
        uint32_t rawLength = 0;
        uint64_t value = 0;
        if (c.wide)
            ASSERT_TRUE(f.reader->readCodedNumber64(&value, raw, &rawLength));
        else
        {
            uint32_t narrow = 0;
            ASSERT_TRUE(f.reader->readCodedNumber32(&narrow, raw, &rawLength));
            value = narrow;
        }
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(rawLength, c.consumed);
        // The raw copy holds the consumed bytes, including the one that made a number invalid.
        EXPECT_TRUE(std::equal(raw, raw + rawLength, c.bytes.begin()));
    }
}

TEST(CodecBitReader, RunningCrc16MatchesTheConsumedBytes)
{
    std::mt19937 rng(3);
    std::vector<uint8_t> bytes(20000);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(rng());
    // Small deliveries leave partial words and put refills right after the CRC reset.
    for (size_t chunk : { size_t { 1 }, size_t { 3 }, size_t { 7 }, size_t { 13 }, size_t { 1 << 20 } })
        for (uint32_t startByte = 0; startByte < 6; ++startByte)
        {
            ReaderFixture f(bytes, chunk);
            // Starting at bytes 0 to 5 puts the CRC reset at every position within a 4-byte word
            // and also past the first word.
            ASSERT_TRUE(f.reader->skipBits(8 * startByte));
            f.reader->resetReadCrc16(0);
            // Mixed reads crossing refills, ending on a byte boundary.
            uint32_t v = 0;
            size_t bits = 0;
            for (int i = 0; bits < 8 * 3000; ++i)
            {
                // Widths run from 1 to 32 and start over. A full round is 528 bits, so the loop
                // stops at 24013 bits, after 45 rounds and the widths 1 to 22.
                const uint32_t n = 1 + static_cast<uint32_t>(i % 32);
                ASSERT_TRUE(f.reader->readRawUInt32(&v, n));
                bits += n;
            }
            // From 24013 bits this adds 3, giving 24016 bits or 3002 whole bytes, which the
            // byte-wise CRC can be compared with. The outer modulo turns 8 into 0 when the
            // position is already aligned.
            const uint32_t pad = static_cast<uint32_t>((8 - bits % 8) % 8);
            ASSERT_TRUE(f.reader->readRawUInt32(&v, pad));
            bits += pad;
            EXPECT_EQ(f.reader->getReadCrc16(), bvacCrc16(bytes.data() + startByte, bits / 8))
                << chunk << " " << startByte;
        }
}

TEST(CodecBitReader, RewindResumesOneByteAfterTheRecordedSyncPosition)
{
    // A sync code at offset 1; the position recorded just past it is 3, rewinding resumes at 4
    // (the sync code's offset + 3), also after refills moved the buffered data.
    std::vector<uint8_t> bytes(40);
    // Every byte gets a different value, so the byte read after rewinding tells its own offset.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(0x20 + i);
    bytes[1] = 0xFF;
    bytes[2] = 0xF8;
    // With 7-byte deliveries the refill during the skip drops exactly the word before the resume point.
    for (size_t chunk : { size_t { 7 }, size_t { 64 } })
    {
        ReaderFixture f(bytes, chunk);
        uint32_t value = 0;
        ASSERT_TRUE(f.reader->skipByteBlockAligned(3));
        f.reader->setFramesyncLocation();
        // Ends at bit 83, three bits into byte 10, so rewinding also has to drop a partly read
        // byte.
        ASSERT_TRUE(f.reader->skipBits(7 * 8 + 3));
        ASSERT_TRUE(f.reader->rewindToAfterLastSeenFramesync()) << chunk;
        ASSERT_TRUE(f.reader->readRawUInt32(&value, 8));
        EXPECT_EQ(value, bytes[4]) << chunk;
    }
    ReaderFixture none(bytes);
    uint32_t value = 0;
    ASSERT_TRUE(none.reader->skipByteBlockAligned(6));
    // Without a recorded position the call reports failure but still moves the reader, as the next
    // read shows.
    EXPECT_FALSE(none.reader->rewindToAfterLastSeenFramesync());
    ASSERT_TRUE(none.reader->readRawUInt32(&value, 8));
    EXPECT_EQ(value, bytes[0]); // back to the start of the buffer
}

TEST(CodecBitWriter, CodedNumbersAndFieldsRoundTrip)
{
    BvacBitWriter* writer = BvacBitWriter::create();
    ASSERT_TRUE(writer->init());
    ASSERT_TRUE(writer->writeCodedNumber32(0x7FFFFFFF));
    // The 32-bit form takes at most 31 bits and the 64-bit form at most 36. Refused numbers add
    // nothing, which the comparison of the bytes below confirms.
    EXPECT_FALSE(writer->writeCodedNumber32(0x80000000u));
    ASSERT_TRUE(writer->writeCodedNumber64(0x80000000u));
    EXPECT_FALSE(writer->writeCodedNumber64(uint64_t { 1 } << 36));
    EXPECT_EQ(writerBytes(writer),
        (std::vector<uint8_t> { 0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0xFE, 0x82, 0x80, 0x80, 0x80, 0x80, 0x80 }));
    // Drops the coded numbers, so the stream read back later begins with the random fields.
    writer->clear();

    std::mt19937 rng(5);
    std::vector<std::pair<uint64_t, uint32_t>> fields;
    for (int i = 0; i < 3000; ++i)
    {
        const uint32_t bits = 1 + static_cast<uint32_t>(rng() % 64);
        // A 64-bit field needs its own mask, because shifting a 64-bit one by 64 is undefined.
        const uint64_t value
            = (uint64_t { rng() } << 32 | rng()) & (bits == 64 ? ~uint64_t { 0 } : (uint64_t { 1 } << bits) - 1);
        fields.emplace_back(value, bits);
        ASSERT_TRUE(writer->writeRawUInt64(value, bits));
    }
    // These zeros run straight into the unary value, so the reader later sees a single run of 1000
    // + 77 = 1077.
    ASSERT_TRUE(writer->writeZeroes(1000));
    ASSERT_TRUE(writer->writeUnaryUnsigned(77));
    ASSERT_TRUE(writer->zeroPadToByteBoundary());
    uint16_t crc = 0;
    // Taken after the padding, so that it covers the same whole bytes as the copy it is compared
    // with.
    ASSERT_TRUE(writer->getWriteCrc16(&crc));
    const auto bytes = writerBytes(writer);
    EXPECT_EQ(crc, bvacCrc16(bytes.data(), bytes.size()));
    BvacBitWriter::destroy(writer);

    ReaderFixture f(bytes, 9);
    for (const auto& [value, bits] : fields)
    {
        uint64_t read = 0;
        ASSERT_TRUE(f.reader->readRawUInt64(&read, bits));
        ASSERT_EQ(read, value);
    }
    uint32_t run = 0;
    ASSERT_TRUE(f.reader->readUnaryUnsigned(&run));
    EXPECT_EQ(run, 1077u);
}

TEST(CodecBitWriter, RefusesToGrowPastSixteenMebibytesAndKeepsItsContents)
{
    BvacBitWriter* writer = BvacBitWriter::create();
    ASSERT_TRUE(writer->init());
    ASSERT_TRUE(writer->writeRawUInt32(0xABCD, 16));
    // A Rice value whose unary part alone needs more than the limit is refused the same way.
    const int32_t huge[] = { INT32_MIN };
    // INT32_MIN folds to 0xFFFFFFFF, which with parameter 0 would be a run of almost 2^32 zero
    // bits, about 512 MiB.
    EXPECT_FALSE(writer->writeRiceSignedBlock(huge, 1, 0));
    // This request exceeds the full capacity by 64 bits on its own, whatever is already stored.
    EXPECT_FALSE(writer->writeZeroes(BvacBitWriter::kMaxCapacityWords * 32u + 64u));
    // Both refusals must leave the count and the bytes as they were, with no part of the failed
    // write kept.
    EXPECT_EQ(writer->bitsWritten(), 16u);
    EXPECT_EQ(writerBytes(writer), (std::vector<uint8_t> { 0xAB, 0xCD }));
    BvacBitWriter::destroy(writer);
}
