#pragma once

// Validity and streamable-subset checks of the stream format, and the seek-table routines.

#include <cstddef>
#include <cstdint>

#include "audioformat/codec/CodecTypes.h"

bool bvacFormatSampleRateIsValid(uint32_t sampleRate);
bool bvacFormatSampleRateIsSubset(uint32_t sampleRate);
bool bvacFormatBlockSizeIsSubset(uint32_t blockSize, uint32_t sampleRate);

bool bvacFormatSeekTableIsLegal(const BvacSeekTable* table);
// Orders the points by sample number, keeps the first of equal numbers, turns the rest into
// placeholders at the end; returns the points kept, placeholders included.
uint32_t bvacFormatSeekTableSort(BvacSeekTable* table);
int bvacFormatSeekPointCompare(const BvacSeekPoint* a, const BvacSeekPoint* b);

bool bvacFormatCueSheetIsLegal(const BvacCueSheet* cueSheet, bool checkCdDaSubset);
bool bvacFormatPictureIsLegal(const BvacPicture* picture);
bool bvacFormatUtf8IsValid(const uint8_t* text, size_t length);
// The same sequence rule on a zero-terminated string.
bool bvacFormatUtf8StringIsValid(const uint8_t* text);

uint32_t bvacFormatMaxRicePartitionOrderFromBlockSize(uint32_t blockSize);
uint32_t bvacFormatMaxRicePartitionOrderFromBlockSizeLimited(
    uint32_t limit, uint32_t blockSize, uint32_t predictorOrder);
