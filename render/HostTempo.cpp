#include "render/HostTempo.h"

#include <cmath>

double HostTempo::read (juce::AudioPlayHead* playHead) noexcept
{
    if (playHead == nullptr)
        return fallbackBpm;

    const auto position = playHead->getPosition();

    if (! position.hasValue())
        return fallbackBpm;

    const auto bpm = position->getBpm();

    // A non-finite tempo would turn synced times into NaN, which no later clamp removes.
    if (! bpm.hasValue() || ! std::isfinite (*bpm))
        return fallbackBpm;

    return *bpm;
}
