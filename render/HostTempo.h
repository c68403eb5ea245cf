#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The tempo a block runs at: the host's, when its play head reports one, else 120 BPM.
    Tempo-synced stages (the delay, the raindrops) read it once per block. */
class HostTempo
{
public:
    static constexpr double fallbackBpm = 120.0;

    /** The play head's tempo in beats per minute. A missing play head, a position without a
        tempo and a tempo that is not a finite number all give 120; zero and negative tempi are
        passed on as they are. Audio thread; no allocation. */
    static double read (juce::AudioPlayHead* playHead) noexcept;
};
