#include "render/FxParameters.h"

#include "core/ParameterIDs.h"

namespace
{
    FxParameters::Value lookUp (juce::AudioProcessorValueTreeState& parameters, const char* id)
    {
        return parameters.getRawParameterValue (id);
    }

    // A missing parameter reads as the chain's own default for it.
    float get (FxParameters::Value value, float fallback) noexcept
    {
        return value != nullptr ? value->load (std::memory_order_relaxed) : fallback;
    }
}

// Each member is named after its parameter's ID, so a misspelt name does not compile.
#define VELMO_LOOK_UP(name) name (lookUp (p, ParameterIDs::name))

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
    const FxSettings d;
    FxSettings s;

#define VELMO_READ(name) s.name = get (name, d.name)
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
#undef VELMO_READ

    // Absent, these two count as a full mix and a width of 1.
    s.satMix = get (satMix, 1.0f);
    s.stereoWidth = get (stereoWidth, 0.5f);
    return s;
}
