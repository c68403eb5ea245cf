#pragma once

#include "render/BackgroundLoader.h"
#include "render/TexturePlayer.h"

/** Loads a texture set folder on the thread "VelmoTextureSet" and hands it to the texture player.

    The folder holds one recording per zone, named "n" and the zone's MIDI note (24 to 96 in steps
    of three), FLAC or WAV, four to twenty seconds long. Each recording is cleaned (non-finite
    samples silenced, DC removed), its tail blended into its head for a seamless loop, and the set
    scaled as a whole so that its loudest sample peaks at 0.5 ("jouset" is 5 dB louder). A folder
    without a usable recording publishes no set. Requests come from the message thread. */
class TextureSetLoader : public BackgroundLoader
{
public:
    static constexpr double fallbackRate = 48000.0; // for files that report no usable rate
    static constexpr double minSeconds = 4.0;
    static constexpr double maxSeconds = 20.0;
    static constexpr double minCountedRate = 8000.0, maxCountedRate = 384000.0;
    static constexpr double crossfadeSeconds = 0.25;
    static constexpr int minCrossfade = 17;
    static constexpr float setPeak = 0.5f;
    static constexpr float louderSetGain = 1.7782794f; // +5 dB
    static constexpr const char* louderSetName = "jouset";

    explicit TextureSetLoader (TexturePlayer& texturePlayer);
    ~TextureSetLoader() override;

    /** The folder of a named set under a library root. */
    static juce::File setFolder (const juce::File& libraryRoot, const juce::String& setName);

    /** Message thread: stops a running load; then loads the set in the folder, or, with an empty
        path, publishes no set. */
    void load (const juce::File& folder);

    /** Reads a set folder (the thread's work). Null when nothing usable was found or `thread`
        (may be null) was asked to exit. */
    static std::unique_ptr<TextureSet> readSet (const juce::File& folder, juce::AudioFormatManager& formatManager,
                                                juce::Thread* thread);

    /** The zone a file name stands for, or -1: a lower-case "n", then at most three characters read
        as an integer, which must be a zone's note. */
    static int zoneOfFileName (const juce::String& baseName);

private:
    class Thread;

    TexturePlayer& player;
};
