/*
 * Loads one named loop on a background thread and publishes it to the player. Each request gets a
 * thread object with its own copies of folder and name, so a later request cannot change what a
 * running one reads.
 */
#include "render/AtmosBedLoader.h"

#include "render/LoopLoading.h"

class AtmosBedLoader::Thread : public juce::Thread
{
public:
    Thread (AtmosBedLoader& owner, const juce::File& bedsFolder, const juce::String& bedName)
        : juce::Thread ("VelmoAtmosBed"), loader (owner), folder (bedsFolder), name (bedName) {}

    void run() override
    {
        auto bed = LoopLoading::loadNamedLoop (folder, name, preferredExtension, loader.formats, this, 0.0, 0.0);

        // A load told to stop publishes nothing, so it does not replace what a newer request
        // chose.
        if (! threadShouldExit())
            loader.player.publish (std::move (bed));
    }

private:
    AtmosBedLoader& loader;
    const juce::File folder;
    const juce::String name;
};

AtmosBedLoader::AtmosBedLoader (LoopPlayer& bedPlayer) : player (bedPlayer)
{
}

AtmosBedLoader::~AtmosBedLoader()
{
    // The thread uses the player and the formats through its owner, so it has to end before they
    // go.
    stopBeforeDestruction();
}

juce::File AtmosBedLoader::bedsFolder (const juce::File& libraryRoot)
{
    return libraryRoot.getChildFile ("atmos").getChildFile ("beds");
}

void AtmosBedLoader::load (const juce::File& folder, const juce::String& name)
{
    if (name.isEmpty())
    {
        // Stopping comes first, or a running load could publish its bed after the null.
        stop();
        player.publish (nullptr);
        return;
    }

    startThread (std::make_unique<Thread> (*this, folder, name));
}
