#pragma once

// Stream marker search (skipping an ID3v2 tag) and metadata block reading of the decoder.

struct BvacStreamDecoder;
struct BvacStreamDecoderPrivate;

bool bvacDecoderFindMetadata(BvacStreamDecoder* decoder);
bool bvacDecoderReadMetadata(BvacStreamDecoder* decoder);
void bvacDecoderFreeSeekTable(BvacStreamDecoderPrivate* p);
