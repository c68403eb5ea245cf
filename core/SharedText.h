#pragma once

#include <juce_core/juce_core.h>

#include <utility>

/** A text that one thread replaces whole while other threads may read it: a reader always sees a
    whole old or a whole new value. The old text is released outside the lock. */
class SharedText
{
public:
    juce::String load() const
    {
        const juce::SpinLock::ScopedLockType lock (mutex);
        return text;
    }

    void store (const juce::String& newText)
    {
        auto old = newText;
        {
            const juce::SpinLock::ScopedLockType lock (mutex);
            std::swap (text, old);
        }
    }

private:
    mutable juce::SpinLock mutex;
    juce::String text;
};
