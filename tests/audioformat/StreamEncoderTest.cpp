#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "DecoderHarness.h"
#include "EncoderHarness.h"
#include "StreamBuilder.h"
#include "TestSignals.h"

using namespace obx::test;

TEST(CodecStreamEncoder, Smoke)
{
    const Channels input = musicLike(20000, 44100, 16);
    EncodeSettings settings;
    const EncodeResult result = encodeStream(input, settings);
    ASSERT_EQ(result.initStatus, BVAC_STREAM_ENCODER_INIT_STATUS_OK);
    EXPECT_TRUE(result.processed);
    EXPECT_TRUE(result.finished);
    DecoderHarnessOptions options;
    options.md5Checking = true;
    DecoderHarness decoder(result.bytes, options);
    decoder.decoder()->processUntilEndOfStream();
    EXPECT_TRUE(decoder.decoder()->finish());
    EXPECT_EQ(decoder.samples, input);
    printf("size %zu of %zu\n", result.bytes.size(), input[0].size() * 4);
}
