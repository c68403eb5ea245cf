#include "render/FxParameters.h"

#include "render/BlockParameters.h"

#define VELMO_LOOK_UP(name) VELMO_PARAMETER (p, name)

FxParameters::FxParameters (juce::AudioProcessorValueTreeState& p)
    : VELMO_LOOK_UP (compOn), VELMO_LOOK_UP (compThreshold), VELMO_LOOK_UP (compRatio), VELMO_LOOK_UP (compAttack),
      VELMO_LOOK_UP (compRelease), VELMO_LOOK_UP (compMix),
      VELMO_LOOK_UP (satOn), VELMO_LOOK_UP (satDrive), VELMO_LOOK_UP (satMix),
      VELMO_LOOK_UP (filterOn), VELMO_LOOK_UP (filterCutoff), VELMO_LOOK_UP (filterReso), VELMO_LOOK_UP (filterMode),
      VELMO_LOOK_UP (chorusOn), VELMO_LOOK_UP (chorusRate), VELMO_LOOK_UP (chorusMix),
      VELMO_LOOK_UP (delayOn), VELMO_LOOK_UP (delayTime), VELMO_LOOK_UP (delayFeedback), VELMO_LOOK_UP (delayMix),
      VELMO_LOOK_UP (delaySync),
      VELMO_LOOK_UP (reverbOn), VELMO_LOOK_UP (reverbSize), VELMO_LOOK_UP (reverbDamping), VELMO_LOOK_UP (reverbMix),
      VELMO_LOOK_UP (lofiOn), VELMO_LOOK_UP (lofiAmount), VELMO_LOOK_UP (lofiHiss), VELMO_LOOK_UP (tapeNoiseOn),
      VELMO_LOOK_UP (tapeNoise), VELMO_LOOK_UP (noiseFollow),
      VELMO_LOOK_UP (stereoWidth)
{
}

#undef VELMO_LOOK_UP

FxSettings FxParameters::read() const noexcept
{
    FxSettings s;

#define VELMO_READ(name) s.name = BlockParameters::get (name)
    VELMO_READ (compOn);
    VELMO_READ (compThreshold);
    VELMO_READ (compRatio);
    VELMO_READ (compAttack);
    VELMO_READ (compRelease);
    VELMO_READ (compMix);
    VELMO_READ (satOn);
    VELMO_READ (satDrive);
    VELMO_READ (filterOn);
    VELMO_READ (filterCutoff);
    VELMO_READ (filterReso);
    VELMO_READ (filterMode);
    VELMO_READ (chorusOn);
    VELMO_READ (chorusRate);
    VELMO_READ (chorusMix);
    VELMO_READ (delayOn);
    VELMO_READ (delayTime);
    VELMO_READ (delayFeedback);
    VELMO_READ (delayMix);
    VELMO_READ (delaySync);
    VELMO_READ (reverbOn);
    VELMO_READ (reverbSize);
    VELMO_READ (reverbDamping);
    VELMO_READ (reverbMix);
    VELMO_READ (lofiOn);
    VELMO_READ (lofiAmount);
    VELMO_READ (lofiHiss);
    VELMO_READ (tapeNoiseOn);
    VELMO_READ (tapeNoise);
    VELMO_READ (noiseFollow);
    VELMO_READ (satMix);
    VELMO_READ (stereoWidth);
#undef VELMO_READ
    return s;
}
