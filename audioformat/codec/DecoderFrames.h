#pragma once

// Frame sync search and frame decoding of the decoder: header, subframes, residuals, channel
// decorrelation, frame checks, gap filling and delivery to the client.

struct BvacStreamDecoder;

bool bvacDecoderFrameSync(BvacStreamDecoder* decoder);
// Called after a 0xFF byte: reads the next byte and, where the two begin a frame header, records
// the sync, enters frame reading and sets *found. A second 0xFF is kept as the next byte to look
// at. False only where the input failed.
bool bvacDecoderSyncAfterFirstByte(BvacStreamDecoder* decoder, bool* found);
// Success unless the input failed fatally; *delivered tells whether a frame reached the client.
bool bvacDecoderReadFrame(BvacStreamDecoder* decoder, bool* delivered);
void bvacDecoderFreeOutput(BvacStreamDecoder* decoder);
