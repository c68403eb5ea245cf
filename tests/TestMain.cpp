#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include "FreshHome.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <unistd.h>

// Every test process gets a fresh, temporary HOME, plus a scratch folder beside it for
// TestSupport::freshFolder, all under the build folder's test-scratch/<process id>-XXXXXX. The
// folders of processes that ended without removing theirs (a crash, a kill) are removed here.
static juce::File makeTemporaryHome()
{
    const juce::File root (VELMO_TEST_SCRATCH);
    root.createDirectory();

    for (const auto& entry : juce::RangedDirectoryIterator (root, false, "*", juce::File::findDirectories))
    {
        const auto pid = entry.getFile().getFileName().upToFirstOccurrenceOf ("-", false, false).getIntValue();

        if (pid > 0 && ::kill ((pid_t) pid, 0) != 0 && errno == ESRCH)
            entry.getFile().deleteRecursively();
    }

    const auto base = makeFreshHome ((std::to_string (getpid()) + "-").c_str(), root.getFullPathName().toStdString());
    base.getChildFile ("scratch").createDirectory();
    return base;
}

/** A failed jassert, which JUCE logs as "JUCE Assertion failure in <file>:<line>" when assertions
    are compiled in, fails the test that hit it, on whichever thread it fired. One that fires while
    no test runs (set-up, shut-down) fails the process. Every other log line goes to stderr. */
class AssertionsFailTests final : public juce::Logger
{
public:
    void logMessage (const juce::String& message) override
    {
        if (! message.startsWith ("JUCE Assertion failure"))
        {
            std::cerr << message << std::endl;
            return;
        }

        if (testing::UnitTest::GetInstance()->current_test_info() != nullptr)
        {
            ADD_FAILURE() << message;
            return;
        }

        std::cerr << message << " (outside any test)" << std::endl;
        outsideTests.fetch_add (1);
    }

    int failuresOutsideTests() const noexcept { return outsideTests.load(); }

private:
    std::atomic<int> outsideTests { 0 };
};

int main (int argc, char** argv)
{
    const auto base = makeTemporaryHome();
    AssertionsFailTests assertions;
    juce::Logger::setCurrentLogger (&assertions);
    int result = 0;

    {
        testing::InitGoogleTest (&argc, argv);
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
        juce::DeletedAtShutdown::deleteAll();
    }

    juce::Logger::setCurrentLogger (nullptr);

    if (assertions.failuresOutsideTests() > 0 && result == 0)
        result = 1;

    if (std::getenv ("VELMO_KEEP_TEST_HOME") == nullptr)
        base.deleteRecursively();

    return result;
}
