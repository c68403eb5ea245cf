/*
 * Loads a fixed set of loops one after another on a background thread and publishes each buffer to
 * the player at the same index, so the order of loops and of players has to match. Starting again
 * points a new thread at another library folder.
 */
#include "render/NoiseLoopLoader.h"

#include "render/LoopLoading.h"

class NoiseLoopLoader::Thread : public juce::Thread
{
public:
    Thread (NoiseLoopLoader& owner, const juce::File& noiseFolder)
        : juce::Thread ("VelmoNoiseLoops"), loader (owner), folder (noiseFolder) {}

    void run() override
    {
        for (size_t i = 0; i < loops.size() && ! threadShouldExit(); ++i)
        {
            const auto& loop = loops[i];
            auto buffer = LoopLoading::loadNamedLoop (folder, loop.name, preferredExtension, loader.formats, this,
                                                      loop.ridingHeadroomDb, loop.highPassHz);

            if (threadShouldExit())
                return; // a newer request replaces this one: publish nothing

            loader.players[i]->publish (std::move (buffer));
        }
    }

private:
    NoiseLoopLoader& loader;
    const juce::File folder;
};

NoiseLoopLoader::NoiseLoopLoader (LoopPlayer& vinyl, LoopPlayer& tape, LoopPlayer& room)
    : players { &vinyl, &tape, &room }
{
}

NoiseLoopLoader::~NoiseLoopLoader()
{
    // The thread reads players, a member of this class, so it is stopped while that member still
    // exists.
    stopBeforeDestruction();
}

void NoiseLoopLoader::start (const juce::File& libraryRoot)
{
    startThread (std::make_unique<Thread> (*this, libraryRoot.getChildFile (folderName)));
}
