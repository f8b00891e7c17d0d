#include <gtest/gtest.h>

#include "ProductSupport.h"

// The product as a host builds and runs it: stereo buses, and once prepared, blocks that come
// out processed.
TEST(ProcessorSmoke, ConstructsWithStereoBusesAndProcessesBlocks)
{
    ObsidianoxProcessor processor;
    EXPECT_EQ(processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ(processor.getTotalNumOutputChannels(), 2);
    obx::test::expectProcessesAudio(processor);
}
