#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** The owner side of a loader that reads on one background thread at a time: its format manager
    (the framework's basic formats) and its thread. A new request stops the running thread first,
    waiting for it to end, so the newest request wins. The thread stays allocated after it has
    finished, until the next request or the loader's destruction.

    Threads: everything here runs on the message thread; the loader thread uses `formats`. */
class BackgroundLoader
{
public:
    BackgroundLoader();
    virtual ~BackgroundLoader();

    /** True while a loader thread runs. */
    bool isLoading() const;

    /** Stops the running thread, waiting without limit, and deletes it. */
    void stop();

    juce::AudioFormatManager formats;

protected:
    /** Stops the running thread, then starts `newThread` at low priority. */
    void startThread (std::unique_ptr<juce::Thread> newThread);

    /** Call first in a derived destructor, so that the thread ends before the derived members go. */
    void stopBeforeDestruction() { stop(); }

private:
    std::unique_ptr<juce::Thread> thread;

    JUCE_DECLARE_NON_COPYABLE (BackgroundLoader)
};
