#include "core/ParameterTable.h"

#include <cmath>

namespace
{
    // "atmosBed" and "textureSet" share one list, built once.
    const juce::StringArray& bedChoiceList()
    {
        static const juce::StringArray list { "none", "iltarusko", "unohdus", "sade", "usva", "lumi", "jouset",
                                              "slot7", "slot8", "slot9", "slot10", "slot11", "slot12" };
        return list;
    }

    std::vector<ParameterTable::Row> makeRows()
    {
        using Kind = ParameterTable::Kind;
        const auto& bedChoices = bedChoiceList();

        return {
    { "masterGain", "Master Gain", Kind::floating, -60.0f, 6.0f, 0.1f, 2.4966424f, 0.0f, "", true, {} },
    { "pedalBankOn", "Pedal Bank", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", false, {} },
    { "sampleBank", "Sample Bank", Kind::choice, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, "", false, { "normal", "halfspeed", "vinyl", "slot4" } },
    { "noiseFollow", "Noise Follow", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "", true, {} },
    { "tone", "Tone", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "", true, {} },
    { "attack", "Attack", Kind::floating, 0.001f, 2.0f, 0.001f, 0.4f, 0.015f, "", true, {} },
    { "decay", "Decay", Kind::floating, 0.01f, 5.0f, 0.01f, 0.4f, 0.5f, "", true, {} },
    { "sustain", "Sustain", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.6f, "", true, {} },
    { "release", "Release", Kind::floating, 0.01f, 5.0f, 0.01f, 0.4f, 0.4f, "", true, {} },
    { "lidPosition", "Lid", Kind::choice, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, "", true, { "Open", "Half", "Closed" } },
    { "atmosBed", "Atmosphere Bed", Kind::choice, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, "", false, bedChoices },
    { "atmosLevel", "Atmosphere Level", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "", false, {} },
    { "textureSet", "Texture Set", Kind::choice, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, "", false, bedChoices },
    { "textureLevel", "Texture Level", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "", true, {} },
    { "textureIntensity", "Texture Intensity", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.7f, "", false, {} },
    { "textureAttack", "Texture Attack", Kind::floating, 0.3f, 3.0f, 0.01f, 0.5f, 1.2f, "s", true, {} },
    { "textureRelease", "Texture Release", Kind::floating, 2.0f, 6.0f, 0.01f, 0.5f, 3.5f, "s", true, {} },
    { "feltOn", "Felt", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", true, {} },
    { "feltVolume", "Felt Volume", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.6f, "", true, {} },
    { "dynamics", "Dynamics", Kind::floating, 0.0f, 1.25f, 0.01f, 1.0f, 1.0f, "", true, {} },
    { "noiseType", "Noise Type", Kind::choice, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, "", true, { "vinyl", "tape", "room" } },
    { "reverbSize", "Reverb Size", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "", true, {} },
    { "reverbDamping", "Reverb Damping", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "", true, {} },
    { "reverbMix", "Reverb Mix", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "", true, {} },
    { "delayTime", "Delay Time", Kind::floating, 0.01f, 1.0f, 0.001f, 1.0f, 0.3f, "", true, {} },
    { "delayFeedback", "Delay Feedback", Kind::floating, 0.0f, 0.95f, 0.01f, 1.0f, 0.3f, "", true, {} },
    { "delayMix", "Delay Mix", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "", true, {} },
    { "delaySync", "Delay Sync", Kind::choice, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, "", true, { "Free", "1/4", "1/4T", "1/8", "1/8T", "1/16", "1/16T", "1/2", "1/1" } },
    { "satDrive", "Saturation Drive", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "", true, {} },
    { "satMix", "Saturation Mix", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 1.0f, "", true, {} },
    { "filterCutoff", "Filter Cutoff", Kind::floating, 20.0f, 20000.0f, 1.0f, 0.3f, 20000.0f, "Hz", true, {} },
    { "filterReso", "Filter Resonance", Kind::floating, 0.1f, 0.95f, 0.01f, 1.0f, 0.7f, "", true, {} },
    { "filterMode", "Filter Mode", Kind::choice, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, "", true, { "LPF", "HPF", "BPF" } },
    { "chorusRate", "Chorus Rate", Kind::floating, 0.1f, 5.0f, 0.01f, 1.0f, 0.5f, "", true, {} },
    { "chorusMix", "Chorus Mix", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "", true, {} },
    { "lofiAmount", "Lo-Fi Amount", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "", true, {} },
    { "lofiHiss", "Lo-Fi Hiss", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "", true, {} },
    { "compThreshold", "Comp Threshold", Kind::floating, -40.0f, 0.0f, 0.1f, 1.0f, -12.0f, "", true, {} },
    { "compRatio", "Comp Ratio", Kind::floating, 1.0f, 20.0f, 0.1f, 0.5f, 2.0f, "", true, {} },
    { "compAttack", "Comp Attack", Kind::floating, 0.1f, 100.0f, 0.1f, 0.4f, 10.0f, "", false, {} },
    { "compRelease", "Comp Release", Kind::floating, 10.0f, 1000.0f, 1.0f, 0.4f, 200.0f, "", false, {} },
    { "compMix", "Comp Mix", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "", true, {} },
    { "reverbOn", "Reverb On", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", true, {} },
    { "delayOn", "Delay On", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", true, {} },
    { "satOn", "Saturation On", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", true, {} },
    { "filterOn", "Filter On", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", true, {} },
    { "chorusOn", "Chorus On", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", true, {} },
    { "lofiOn", "Lo-Fi On", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", true, {} },
    { "compOn", "Compressor On", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", true, {} },
    { "raindropMode", "Raindrop Mode", Kind::choice, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, "", false, { "Motif", "Particles" } },
    { "raindropOn", "Raindrop On", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", true, {} },
    { "raindropRate", "Raindrop Rate", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "", false, {} },
    { "raindropDensity", "Raindrop Density", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "", true, {} },
    { "raindropSpread", "Raindrop Spread", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.3f, "", false, {} },
    { "raindropHumanize", "Raindrop Humanize", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.4f, "", false, {} },
    { "raindropLatch", "Raindrop Latch", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", false, {} },
    { "raindropSeed", "Raindrop Seed", Kind::integer, 0.0f, 9999.0f, 1.0f, 1.0f, 0.0f, "", false, {} },
    { "raindropPreDelay", "Raindrop Pre-Delay", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.35f, "", false, {} },
    { "raindropDecay", "Raindrop Decay", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 1.0f, "", false, {} },
    { "raindropLevel", "Raindrop Level", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 1.0f, "", true, {} },
    { "raindropMelody", "Raindrop Melody", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "", false, {} },
    { "raindropEvolve", "Raindrop Evolve", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.3f, "", false, {} },
    { "raindropSync", "Raindrop Sync", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", false, {} },
    { "raindropScale", "Raindrop Scale", Kind::choice, 0.0f, 0.0f, 1.0f, 1.0f, 2.0f, "", false, { "Chromatic", "Major", "Natural Minor", "Penta Major", "Dorian", "Phrygian", "Lydian", "Mixolydian", "Harmonic Min", "Melodic Min", "Penta Minor", "Blues", "Whole Tone", "Dim HW", "Dim WH", "Locrian" } },
    { "raindropMix", "Raindrop Mix", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "", false, {} },
    { "padOn", "Pad Mode", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", true, {} },
    { "padReverse", "Reverse", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", false, {} },
    { "padLoop", "Freeze", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", false, {} },
    { "padShimmer", "Shimmer", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "", false, {} },
    { "padDecay", "Decay", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.7f, "", false, {} },
    { "padDiffusion", "Diffusion", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.92f, "", false, {} },
    { "padGrain", "Grain", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "", false, {} },
    { "padSize", "Size", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.6f, "", false, {} },
    { "padLowCut", "Low Cut", Kind::floating, 20.0f, 500.0f, 1.0f, 0.5f, 60.0f, "", false, {} },
    { "padHighCut", "High Cut", Kind::floating, 1000.0f, 16000.0f, 1.0f, 0.5f, 10000.0f, "", false, {} },
    { "padDamping", "Damping", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.2f, "", false, {} },
    { "padPreDelay", "Pre-Delay", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "", false, {} },
    { "padBloom", "Bloom", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "", false, {} },
    { "padModRate", "Mod Rate", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "", false, {} },
    { "padModDepth", "Mod Depth", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "", false, {} },
    { "padShimmerInterval", "Shimmer Interval", Kind::choice, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, "", false, { "Octave", "Fifth", "Fourth", "Oct+5th", "Detune", "Dual Oct" } },
    { "padWidth", "Pad Width", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.75f, "", false, {} },
    { "padMix", "Pad Mix", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "", true, {} },
    { "sympatheticAmount", "Sympathetic Resonance", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "", true, {} },
    { "stereoWidth", "Stereo Width", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.4f, "", true, {} },
    { "hammerNoise", "Hammer Noise", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.21f, "", false, {} },
    { "velCurveHandleX", "Vel Curve X", Kind::floating, 0.0f, 1.0f, 0.001f, 1.0f, 0.63f, "", true, {} },
    { "velCurveHandleY", "Vel Curve Y", Kind::floating, 0.0f, 1.0f, 0.001f, 1.0f, 0.54f, "", true, {} },
    { "keyNoise", "Key Noise", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.15f, "", true, {} },
    { "keyNoiseOn", "Key Noise On", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", true, {} },
    { "pedalNoise", "Pedal Noise", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.66f, "", true, {} },
    { "pedalNoiseOn", "Pedal Noise On", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", true, {} },
    { "movementOn", "Player Movement", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", true, {} },
    { "movementVolume", "Movement Volume", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "", true, {} },
    { "movementIntensity", "Movement Intensity", Kind::choice, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, "", true, { "low", "mid", "high" } },
    { "damperNoise", "Damper Noise", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "", true, {} },
    { "damperNoiseOn", "Damper Noise On", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", true, {} },
    { "detune", "Detune", Kind::floating, -12.0f, 12.0f, 0.01f, 1.0f, 0.0f, "st", true, {} },
    { "stretchTuning", "Stretch Tuning", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "", true, {} },
    { "color", "Color", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "", true, {} },
    { "micPosition", "Mic Position", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "", false, {} },
    { "micCloseGain", "mic close", Kind::floating, -60.0f, 24.0f, 0.1f, 1.0f, 0.0f, "dB", true, {} },
    { "micOverGain", "mic over", Kind::floating, -60.0f, 24.0f, 0.1f, 1.0f, -10.0f, "dB", true, {} },
    { "micAlign", "mic align", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "", true, {} },
    { "micRoomGain", "mic room", Kind::floating, -60.0f, 24.0f, 0.1f, 1.0f, -10.0f, "dB", true, {} },
    { "ambientNoise", "Ambient Noise", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "", true, {} },
    { "ambientNoiseOn", "Ambient Noise On", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", true, {} },
    { "warmthMacro", "Warmth", Kind::floating, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, "", true, {} },
    { "unaCorda", "Una Corda", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "", true, {} },
    { "atmosphereMacro", "Atmosphere", Kind::floating, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, "", false, {} },
    { "nostalgiaMacro", "Nostalgia", Kind::floating, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, "", false, {} },
    { "mpeMode", "MPE Mode", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", true, {} },
    { "tapeNoise", "tape noise", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "", true, {} },
    { "tapeNoiseOn", "tape noise on", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", true, {} },
        };
    }
}

const std::vector<ParameterTable::Row>& ParameterTable::rows()
{
    static const std::vector<Row> table = makeRows();
    return table;
}

juce::String ParameterTable::dynamicsToText (float value, int /*maximumLength*/)
{
    const float percent = (value / 1.25f) * 100.0f;
    return juce::String ((int) std::nearbyint (percent)); // the default rounding mode sends ties to even
}

float ParameterTable::dynamicsFromText (const juce::String& text)
{
    return (float) text.getDoubleValue() / 100.0f * 1.25f;
}

juce::String ParameterTable::secondsToText (float value, int /*maximumLength*/)
{
    return juce::String (value, 1);
}

juce::AudioProcessorValueTreeState::ParameterLayout ParameterTable::createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& row : rows())
    {
        const juce::ParameterID pid { row.id, versionHint };
        const juce::String id (row.id);

        switch (row.kind)
        {
            case Kind::floating:
            {
                auto attributes = juce::AudioParameterFloatAttributes()
                                      .withLabel (row.label)
                                      .withAutomatable (row.automatable);

                if (id == "textureAttack" || id == "textureRelease")
                    attributes = attributes.withStringFromValueFunction (&ParameterTable::secondsToText);
                else if (id == "dynamics")
                    attributes = attributes.withStringFromValueFunction (&ParameterTable::dynamicsToText)
                                           .withValueFromStringFunction (&ParameterTable::dynamicsFromText);

                layout.add (std::make_unique<juce::AudioParameterFloat> (
                    pid, row.name, juce::NormalisableRange<float> (row.start, row.end, row.step, row.skew),
                    row.defaultValue, attributes));
                break;
            }

            case Kind::boolean:
                layout.add (std::make_unique<juce::AudioParameterBool> (
                    pid, row.name, row.defaultValue > 0.5f,
                    juce::AudioParameterBoolAttributes().withAutomatable (row.automatable)));
                break;

            case Kind::choice:
                layout.add (std::make_unique<juce::AudioParameterChoice> (
                    pid, row.name, row.choices, (int) row.defaultValue,
                    juce::AudioParameterChoiceAttributes().withAutomatable (row.automatable)));
                break;

            case Kind::integer:
                layout.add (std::make_unique<juce::AudioParameterInt> (
                    pid, row.name, (int) row.start, (int) row.end, (int) row.defaultValue,
                    juce::AudioParameterIntAttributes().withAutomatable (row.automatable)));
                break;
        }
    }

    return layout;
}
