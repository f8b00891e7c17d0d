#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "support/TestHome.h"

// Every test binary gets a JUCE message manager (processors post to it) and a private HOME.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    obx::test::ensurePrivateHome();
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
