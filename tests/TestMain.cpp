#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include "FreshHome.h"

#include <cstdlib>

// Every test process gets a fresh, temporary HOME, plus a scratch folder beside it for
// TestSupport::freshFolder.
static juce::File makeTemporaryHome()
{
    const auto base = makeFreshHome ("velmo-test-");
    base.getChildFile ("scratch").createDirectory();
    return base;
}

int main (int argc, char** argv)
{
    const auto base = makeTemporaryHome();
    int result = 0;

    {
        testing::InitGoogleTest (&argc, argv);
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
        juce::DeletedAtShutdown::deleteAll();
    }

    if (std::getenv ("VELMO_KEEP_TEST_HOME") == nullptr)
        base.deleteRecursively();

    return result;
}
