#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace juce
{
    // The Linux message queue's dispatcher (juce_linux_Messaging.cpp): runs one queued message.
    // JUCE offers no public way to run queued messages from inside a call on the message thread
    // when modal loops are off, and the offline renderer, the tests and the gallery's closing
    // are each one long call on the message thread.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

/** Running the message queue from inside a call on the message thread, for the tools and tests. */
namespace MessagePump
{
    /** Runs one queued message; false when none was waiting. */
    inline bool dispatchOne() { return juce::dispatchNextMessageOnSystemQueue (true); }

    /** Runs the messages already queued (bounded, so that a message that keeps re-posting itself
        cannot hold the caller forever). */
    inline void dispatchPending()
    {
        for (int i = 0; i < 10000; ++i)
            if (! dispatchOne())
                break;
    }

    /** Runs messages until the condition holds or the time runs out; true when it held. */
    inline bool runUntil (const std::function<bool()>& condition, double timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounterHiRes() > end)
                return false;

            if (! dispatchOne())
                juce::Thread::sleep (1);
        }

        return true;
    }
}
