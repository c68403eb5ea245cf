/*
 * Keeps at most one loader thread: stop() asks the old one to exit and blocks until it has, so a
 * thread whose run() ignores the exit request would block its caller.
 */
#include "render/BackgroundLoader.h"

BackgroundLoader::BackgroundLoader()
{
    formats.registerBasicFormats();
}

BackgroundLoader::~BackgroundLoader()
{
    stop();
    formats.clearFormats();
}

bool BackgroundLoader::isLoading() const
{
    return thread != nullptr && thread->isThreadRunning();
}

void BackgroundLoader::stop()
{
    if (thread != nullptr)
    {
        thread->stopThread (-1);
        thread.reset();
    }
}

void BackgroundLoader::startThread (std::unique_ptr<juce::Thread> newThread)
{
    stop();
    thread = std::move (newThread);
    thread->startThread (juce::Thread::Priority::low);
}
