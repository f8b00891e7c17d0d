#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <sys/prctl.h>

// The launcher's tests link the launcher's own JUCE, not the plug-in's, so they have their own
// entry point.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    obx::test::ensurePrivateHome();
    // Targets outlive the launchers that started them; as their new parent this process can end
    // and reap them.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
