#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <thread>

// The tests are built with live assertions, and a failed jassert fails the test that hit it, even
// when it fires on another thread.
#if JUCE_LOG_ASSERTIONS || JUCE_DEBUG

TEST (AssertionHook, AFailedAssertionFailsTheTest)
{
    EXPECT_NONFATAL_FAILURE (jassert (1 + 1 == 3), "JUCE Assertion failure in AssertionHookTest.cpp");
}

TEST (AssertionHook, AFailedAssertionOnAnotherThreadFailsTheTest)
{
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS (std::thread ([] { jassertfalse; }).join(),
                                            "JUCE Assertion failure");
}

#else

TEST (AssertionHook, AssertionsAreCompiledIn)
{
    GTEST_SKIP() << "this build has no live assertions (VELMO_ASSERTIONS is off)";
}

#endif
