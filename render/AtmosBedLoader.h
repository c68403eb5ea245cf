#pragma once

#include "render/BackgroundLoader.h"
#include "render/LoopPlayer.h"

/** Loads the chosen atmosphere bed from the library's "atmos/beds" folder on the thread
    "VelmoAtmosBed" and hands it to the bed player; a missing or unreadable bed silences it.
    Requests come from the message thread. */
class AtmosBedLoader : public BackgroundLoader
{
public:
    static constexpr const char* preferredExtension = ".flac";

    explicit AtmosBedLoader (LoopPlayer& bedPlayer);
    ~AtmosBedLoader() override;

    /** The beds folder of a library root. */
    static juce::File bedsFolder (const juce::File& libraryRoot);

    /** Message thread: stops a running load; then loads the bed `name` from the folder, or, with
        an empty name, tells the player to fade out and stop. */
    void load (const juce::File& folder, const juce::String& name);

private:
    class Thread;

    LoopPlayer& player;
};
