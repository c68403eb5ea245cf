#pragma once

#include "render/BackgroundLoader.h"
#include "render/LoopPlayer.h"

#include <array>

/** Loads the library's three noise loops (vinyl, tape, room) from its "noise" folder on the
    thread "VelmoNoiseLoops" and hands each to its player; a missing or unreadable loop silences
    its player. Requests come from the message thread. */
class NoiseLoopLoader : public BackgroundLoader
{
public:
    /** One loop of the "noise" folder: its name, and how it is conditioned. */
    struct Loop
    {
        const char* name;
        double ridingHeadroomDb; // 0 = no riding
        double highPassHz;       // 0 = no high-pass
    };

    /** vinyl, tape, room: in this order, the players the constructor is given. */
    static constexpr std::array<Loop, 3> loops { { { "vinyl", 0.0, 0.0 },
                                                   { "tape", 0.0, 0.0 },
                                                   { "room", 3.0, 100.0 } } };

    static constexpr const char* folderName = "noise";
    static constexpr const char* preferredExtension = ".wav";

    NoiseLoopLoader (LoopPlayer& vinyl, LoopPlayer& tape, LoopPlayer& room);
    ~NoiseLoopLoader() override;

    /** Message thread: stops a running load and starts loading the loops of a library root. */
    void start (const juce::File& libraryRoot);

private:
    class Thread;

    std::array<LoopPlayer*, 3> players;
};
