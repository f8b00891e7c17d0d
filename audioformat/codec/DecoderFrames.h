#pragma once

// Frame sync search and frame decoding of the decoder: header, subframes, residuals, channel
// decorrelation, frame checks, gap filling and delivery to the client.

struct BvacStreamDecoder;

bool bvacDecoderFrameSync(BvacStreamDecoder* decoder);
// Success unless the input failed fatally; *delivered tells whether a frame reached the client.
bool bvacDecoderReadFrame(BvacStreamDecoder* decoder, bool* delivered);
void bvacDecoderFreeOutput(BvacStreamDecoder* decoder);
