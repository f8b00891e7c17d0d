/*
 * Checks stream parameters and metadata against the format's rules and its narrower subsets, and
 * tidies seek tables. The checks return false at the first broken rule and change nothing; only
 * the sort writes to its argument. Text checks build on one UTF-8 sequence decoder, and the last
 * two functions bound how finely a block can be split into partitions.
 */
#include "audioformat/codec/FormatChecks.h"

#include <algorithm>
#include <cstring>

bool bvacFormatSampleRateIsValid(uint32_t sampleRate)
{
    return sampleRate >= 1 && sampleRate <= kBvacMaxSampleRate;
}

bool bvacFormatSampleRateIsSubset(uint32_t sampleRate)
{
    if (! bvacFormatSampleRateIsValid(sampleRate) || sampleRate >= 655360)
        return false;
    // From 65536 up, only multiples of 10 pass: 96000 does, 70001 does not. Below 655360 such a
    // rate, counted in tens, still fits in 16 bits.
    return sampleRate < 65536 || sampleRate % 10 == 0;
}

bool bvacFormatBlockSizeIsSubset(uint32_t blockSize, uint32_t sampleRate)
{
    if (blockSize > 16384)
        return false;
    // The tighter limit of 4608 applies to rates up to and including 48000; above that only the
    // 16384 limit remains.
    return sampleRate > 48000 || blockSize <= 4608;
}

bool bvacFormatSeekTableIsLegal(const BvacSeekTable* table)
{
    // Multiplied in 64 bits so that a huge point count cannot wrap to a small product and pass.
    if (uint64_t { table->numPoints } * kBvacSeekPointLength >= (uint64_t { 1 } << 24))
        return false;
    bool havePrevious = false;
    uint64_t previous = 0;
    for (uint32_t i = 0; i < table->numPoints; ++i)
    {
        const uint64_t sample = table->points[i].sampleNumber;
        // Placeholders may stand anywhere and may repeat; the order is checked between the real
        // points around them.
        if (sample == kBvacSeekPointPlaceholder)
            continue;
        if (havePrevious && sample <= previous)
            return false;
        previous = sample;
        havePrevious = true;
    }
    return true;
}

int bvacFormatSeekPointCompare(const BvacSeekPoint* a, const BvacSeekPoint* b)
{
    // Compares instead of subtracting, since an unsigned 64-bit difference does not fit the int
    // result.
    if (a->sampleNumber == b->sampleNumber)
        return 0;
    return a->sampleNumber < b->sampleNumber ? -1 : 1;
}

uint32_t bvacFormatSeekTableSort(BvacSeekTable* table)
{
    if (table->numPoints == 0)
        return 0;
    // The sort must be stable, so that among equal sample numbers the point that came first in the
    // table is the one kept.
    BvacSeekPoint* points = table->points;
    std::stable_sort(points, points + table->numPoints,
        [](const BvacSeekPoint& a, const BvacSeekPoint& b) { return a.sampleNumber < b.sampleNumber; });
    // Placeholders sort last and are all kept.
    uint32_t kept = 1;
    // Compacts in place; kept never passes i, so no unread point is overwritten. Points 0, 5, 5
    // and a placeholder become 0, 5 and two placeholders, and the result is 3. numPoints itself
    // does not change.
    for (uint32_t i = 1; i < table->numPoints; ++i)
    {
        const bool placeholder = points[i].sampleNumber == kBvacSeekPointPlaceholder;
        if (! placeholder && points[i].sampleNumber == points[kept - 1].sampleNumber)
            continue;
        points[kept++] = points[i];
    }
    for (uint32_t i = kept; i < table->numPoints; ++i)
        points[i] = BvacSeekPoint { kBvacSeekPointPlaceholder, 0, 0 };
    return kept;
}

bool bvacFormatCueSheetIsLegal(const BvacCueSheet* cueSheet, bool checkCdDaSubset)
{
    // 88200 is 150 * 588, so it is the smallest lead-in that passes.
    if (checkCdDaSubset && (cueSheet->leadIn < 2 * 44100 || cueSheet->leadIn % 588 != 0))
        return false;
    // Must come before the last track is read, because numTracks - 1 would wrap on an empty sheet.
    if (cueSheet->numTracks == 0)
        return false;
    if (checkCdDaSubset && cueSheet->tracks[cueSheet->numTracks - 1].number != 170)
        return false;
    for (uint32_t i = 0; i < cueSheet->numTracks; ++i)
    {
        const BvacCueSheetTrack& track = cueSheet->tracks[i];
        if (track.number == 0)
            return false;
        if (checkCdDaSubset)
        {
            if (! ((track.number >= 1 && track.number <= 99) || track.number == 170))
                return false;
            if (track.offset % 588 != 0)
                return false;
        }
        // The last track is exempt and may have no indices. For the others the count is tested
        // first, so that indices[0] exists.
        if (i < cueSheet->numTracks - 1)
        {
            if (track.numIndices == 0)
                return false;
            if (track.indices[0].number > 1)
                return false;
        }
        for (uint32_t j = 0; j < track.numIndices; ++j)
        {
            if (checkCdDaSubset && track.indices[j].offset % 588 != 0)
                return false;
            // Index numbers must rise by exactly one, so a track whose first index is 0 continues
            // with 1, 2 and so on.
            if (j > 0 && track.indices[j].number != track.indices[j - 1].number + 1)
                return false;
        }
    }
    return true;
}

namespace
{
// Length of the valid UTF-8 sequence starting at text (at most `available` bytes), 0 if invalid.
size_t utf8SequenceLength(const uint8_t* text, size_t available)
{
    const uint8_t lead = text[0];
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    if ((lead & 0xE0) == 0xC0)
        length = 2;
    else if ((lead & 0xF0) == 0xE0)
        length = 3;
    else if ((lead & 0xF8) == 0xF0)
        length = 4;
    else if ((lead & 0xFC) == 0xF8)
        length = 5;
    else if ((lead & 0xFE) == 0xFC)
        length = 6;
    else
        return 0;
    // Checked before any continuation byte is read, so a sequence cut off at the end is rejected
    // without reading past it.
    if (length > available)
        return 0;
    for (size_t i = 1; i < length; ++i)
        if ((text[i] & 0xC0) != 0x80)
            return 0;
    const uint8_t second = text[1];
    if (lead == 0xC0 || lead == 0xC1)
        return 0;
    // Rejects overlong forms, which spend more bytes than the value needs: E0 9F BF would encode
    // 0x7FF, which fits in two bytes.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xF0 && second < 0x90) || (lead == 0xF8 && second < 0x88)
        || (lead == 0xFC && second < 0x84))
        return 0;
    // These would encode the surrogates U+D800 to U+DFFF.
    if (lead == 0xED && second >= 0xA0)
        return 0;
    // Rejects U+FFFE and U+FFFF. A lead of 0xEF means three bytes, so text[2] has been checked to
    // exist.
    if (lead == 0xEF && second == 0xBF && (text[2] == 0xBE || text[2] == 0xBF))
        return 0;
    return length;
}
} // namespace

bool bvacFormatUtf8IsValid(const uint8_t* text, size_t length)
{
    size_t i = 0;
    while (i < length)
    {
        const size_t n = utf8SequenceLength(text + i, length - i);
        // A valid sequence has at least one byte, so the loop always advances. Empty text is
        // valid, and a zero byte counts as an ordinary character.
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

bool bvacFormatUtf8StringIsValid(const uint8_t* text)
{
    return bvacFormatUtf8IsValid(text, std::strlen(reinterpret_cast<const char*>(text)));
}

bool bvacFormatPictureIsLegal(const BvacPicture* picture)
{
    // A null MIME type or description passes; a present type must consist of printable ASCII.
    if (picture->mimeType != nullptr)
        for (const char* p = picture->mimeType; *p != 0; ++p)
            if (static_cast<uint8_t>(*p) < 0x20 || static_cast<uint8_t>(*p) > 0x7E)
                return false;
    return picture->description == nullptr || bvacFormatUtf8StringIsValid(picture->description);
}

uint32_t bvacFormatMaxRicePartitionOrderFromBlockSize(uint32_t blockSize)
{
    uint32_t order = 0;
    // Counts how often the block halves evenly, up to the cap: 4608 = 9 * 512 allows at most 9.
    // Zero is excluded because it would stay even until the cap.
    while (blockSize != 0 && (blockSize & 1u) == 0 && order < kBvacMaxRicePartitionOrder)
    {
        blockSize >>= 1;
        ++order;
    }
    return order;
}

uint32_t bvacFormatMaxRicePartitionOrderFromBlockSizeLimited(
    uint32_t limit, uint32_t blockSize, uint32_t predictorOrder)
{
    uint32_t order = limit;
    // Lowers the order until a partition holds more samples than the predictor order: 192 samples,
    // limit 6 and predictor order 8 give sizes 3, 6, then 12, so 4. Even division is not checked,
    // and limit must be below 32 for the shift.
    while (order > 0 && (blockSize >> order) <= predictorOrder)
        --order;
    return order;
}
