#include "render/BlockParameters.h"

namespace
{
    BlockParameters::Value lookUp (juce::AudioProcessorValueTreeState& parameters, const char* id)
    {
        auto* value = parameters.getRawParameterValue (id);
        // Every ID read here is part of the layout; a missing one is a programming error.
        jassert (value != nullptr);
        return value;
    }
}

BlockParameters::BlockParameters (juce::AudioProcessorValueTreeState& p)
    : raindropOn (lookUp (p, "raindropOn")), masterGain (lookUp (p, "masterGain")),
      ambientNoise (lookUp (p, "ambientNoise")), ambientNoiseOn (lookUp (p, "ambientNoiseOn")),
      movementOn (lookUp (p, "movementOn")), movementVolume (lookUp (p, "movementVolume")),
      movementIntensity (lookUp (p, "movementIntensity")),
      pedalBankOn (lookUp (p, "pedalBankOn")), sampleBank (lookUp (p, "sampleBank")),
      attack (lookUp (p, "attack")), decay (lookUp (p, "decay")),
      sustain (lookUp (p, "sustain")), release (lookUp (p, "release")),
      hammerNoise (lookUp (p, "hammerNoise")), keyNoise (lookUp (p, "keyNoise")),
      keyNoiseOn (lookUp (p, "keyNoiseOn")), dynamics (lookUp (p, "dynamics")),
      micAlign (lookUp (p, "micAlign")), feltOn (lookUp (p, "feltOn")), feltVolume (lookUp (p, "feltVolume")),
      pedalNoise (lookUp (p, "pedalNoise")), pedalNoiseOn (lookUp (p, "pedalNoiseOn")),
      unaCorda (lookUp (p, "unaCorda")), damperNoise (lookUp (p, "damperNoise")),
      damperNoiseOn (lookUp (p, "damperNoiseOn")),
      velCurveHandleX (lookUp (p, "velCurveHandleX")), velCurveHandleY (lookUp (p, "velCurveHandleY")),
      detune (lookUp (p, "detune")), stretchTuning (lookUp (p, "stretchTuning")),
      color (lookUp (p, "color")), mpeMode (lookUp (p, "mpeMode")),
      micCloseGain (lookUp (p, "micCloseGain")), micOverGain (lookUp (p, "micOverGain")),
      micRoomGain (lookUp (p, "micRoomGain"))
{
}
