#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <unistd.h>

// Every test process gets a fresh, temporary HOME (and XDG folders inside it), so no test
// ever reads or writes a real user's settings, moments or libraries.
static juce::File makeTemporaryHome()
{
    char pattern[] = "/tmp/velmo-test-XXXXXX";
    const char* root = mkdtemp (pattern);

    if (root == nullptr)
        std::abort();

    const juce::File base (root);
    const auto home = base.getChildFile ("home");
    home.createDirectory();
    base.getChildFile ("scratch").createDirectory();

    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName().toRawUTF8(), 1);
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
