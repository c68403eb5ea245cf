/*
 * Compares the parameters of a freshly built processor with a table written out by hand, so a
 * change to an ID, range, default or position fails here. One test walks the table row by row and
 * picks its checks by the row's kind. Others cover what the table cannot hold: how values turn
 * into text and back, how the gain's skew comes about, and how whole numbers are kept. The last
 * reads the ID header as text and matches its declarations with the parameters in both directions.
 * Values inside a parameter run from 0 to 1, so the tests convert them before comparing.
 */
#include <gtest/gtest.h>

#include "core/ParameterTable.h"
#include "core/VelmoProcessor.h"

#include <cmath>
#include <set>

namespace
{
    // One expected parameter. Which columns count depends on the kind: floats use all the numbers,
    // the integer its start, end and default, choices their texts and default, and bools the
    // default alone. The remaining numbers in those rows are not compared.
    struct Expected
    {
        // The position in the processor's list, used both to fetch the parameter and to check the
        // index it reports.
        int index;
        const char* id;
        const char* name;
        // Selects the branch of the switch, and with it the JUCE parameter class the entry must
        // have.
        char kind; // f float, b bool, c choice, i integer
        // In the parameter's own units, not normalised: the filter cutoff's default is 20000, not
        // 1. They are doubles so that the rows can be written plainly, and are narrowed to float
        // for the comparison.
        double start, end, step, skew, defaultValue;
        const char* label;
        bool automatable;
        // The order matters, because the position of a text is the value it stands for. Empty for
        // the other kinds.
        const char* choices; // choice texts joined by '|'
    };

    // The published parameter table: IDs, names, kinds, ranges and defaults are part of the
    // stored formats (state and moments), so every row is checked. Construction loads the factory
    // moment "velmo", so defaults are read from the parameters' defaults, not their current values.
    const Expected expectedParameters[] = {
        { 0, "masterGain", "Master Gain", 'f', -60, 6, 0.1, 2.4966424, 0, "", true, "" },
        { 1, "pedalBankOn", "Pedal Bank", 'b', 0, 1, 1, 1, 1, "", false, "" },
        { 2, "sampleBank", "Sample Bank", 'c', 0, 3, 1, 1, 0, "", false, "normal|halfspeed|vinyl|slot4" },
        { 3, "noiseFollow", "Noise Follow", 'f', 0, 1, 0.01, 1, 0, "", true, "" },
        { 4, "tone", "Tone", 'f', 0, 1, 0.01, 1, 0.5, "", true, "" },
        { 5, "attack", "Attack", 'f', 0.001, 2, 0.001, 0.4, 0.015, "", true, "" },
        { 6, "decay", "Decay", 'f', 0.01, 5, 0.01, 0.4, 0.5, "", true, "" },
        { 7, "sustain", "Sustain", 'f', 0, 1, 0.01, 1, 0.6, "", true, "" },
        { 8, "release", "Release", 'f', 0.01, 5, 0.01, 0.4, 0.4, "", true, "" },
        { 9, "lidPosition", "Lid", 'c', 0, 2, 1, 1, 0, "", true, "Open|Half|Closed" },
        { 10, "atmosBed", "Atmosphere Bed", 'c', 0, 12, 1, 1, 0, "", false, "none|iltarusko|unohdus|sade|usva|lumi|jouset|slot7|slot8|slot9|slot10|slot11|slot12" },
        { 11, "atmosLevel", "Atmosphere Level", 'f', 0, 1, 0.01, 1, 0.5, "", false, "" },
        { 12, "textureSet", "Texture Set", 'c', 0, 12, 1, 1, 0, "", false, "none|iltarusko|unohdus|sade|usva|lumi|jouset|slot7|slot8|slot9|slot10|slot11|slot12" },
        { 13, "textureLevel", "Texture Level", 'f', 0, 1, 0.01, 1, 0.5, "", true, "" },
        { 14, "textureIntensity", "Texture Intensity", 'f', 0, 1, 0.01, 1, 0.7, "", false, "" },
        { 15, "textureAttack", "Texture Attack", 'f', 0.3, 3, 0.01, 0.5, 1.2, "s", true, "" },
        { 16, "textureRelease", "Texture Release", 'f', 2, 6, 0.01, 0.5, 3.5, "s", true, "" },
        { 17, "feltOn", "Felt", 'b', 0, 1, 1, 1, 0, "", true, "" },
        { 18, "feltVolume", "Felt Volume", 'f', 0, 1, 0.01, 1, 0.6, "", true, "" },
        { 19, "dynamics", "Dynamics", 'f', 0, 1.25, 0.01, 1, 1, "", true, "" },
        { 20, "noiseType", "Noise Type", 'c', 0, 2, 1, 1, 1, "", true, "vinyl|tape|room" },
        { 21, "reverbSize", "Reverb Size", 'f', 0, 1, 0.01, 1, 0.5, "", true, "" },
        { 22, "reverbDamping", "Reverb Damping", 'f', 0, 1, 0.01, 1, 0.5, "", true, "" },
        { 23, "reverbMix", "Reverb Mix", 'f', 0, 1, 0.01, 1, 0, "", true, "" },
        { 24, "delayTime", "Delay Time", 'f', 0.01, 1, 0.001, 1, 0.3, "", true, "" },
        { 25, "delayFeedback", "Delay Feedback", 'f', 0, 0.95, 0.01, 1, 0.3, "", true, "" },
        { 26, "delayMix", "Delay Mix", 'f', 0, 1, 0.01, 1, 0, "", true, "" },
        { 27, "delaySync", "Delay Sync", 'c', 0, 8, 1, 1, 0, "", true, "Free|1/4|1/4T|1/8|1/8T|1/16|1/16T|1/2|1/1" },
        { 28, "satDrive", "Saturation Drive", 'f', 0, 1, 0.01, 1, 0, "", true, "" },
        { 29, "satMix", "Saturation Mix", 'f', 0, 1, 0.01, 1, 1, "", true, "" },
        { 30, "filterCutoff", "Filter Cutoff", 'f', 20, 20000, 1, 0.3, 20000, "Hz", true, "" },
        { 31, "filterReso", "Filter Resonance", 'f', 0.1, 0.95, 0.01, 1, 0.7, "", true, "" },
        { 32, "filterMode", "Filter Mode", 'c', 0, 2, 1, 1, 0, "", true, "LPF|HPF|BPF" },
        { 33, "chorusRate", "Chorus Rate", 'f', 0.1, 5, 0.01, 1, 0.5, "", true, "" },
        { 34, "chorusMix", "Chorus Mix", 'f', 0, 1, 0.01, 1, 0, "", true, "" },
        { 35, "lofiAmount", "Lo-Fi Amount", 'f', 0, 1, 0.01, 1, 0, "", true, "" },
        { 36, "lofiHiss", "Lo-Fi Hiss", 'f', 0, 1, 0.01, 1, 0, "", true, "" },
        { 37, "compThreshold", "Comp Threshold", 'f', -40, 0, 0.1, 1, -12, "", true, "" },
        { 38, "compRatio", "Comp Ratio", 'f', 1, 20, 0.1, 0.5, 2, "", true, "" },
        { 39, "compAttack", "Comp Attack", 'f', 0.1, 100, 0.1, 0.4, 10, "", false, "" },
        { 40, "compRelease", "Comp Release", 'f', 10, 1000, 1, 0.4, 200, "", false, "" },
        { 41, "compMix", "Comp Mix", 'f', 0, 1, 0.01, 1, 0, "", true, "" },
        { 42, "reverbOn", "Reverb On", 'b', 0, 1, 1, 1, 1, "", true, "" },
        { 43, "delayOn", "Delay On", 'b', 0, 1, 1, 1, 1, "", true, "" },
        { 44, "satOn", "Saturation On", 'b', 0, 1, 1, 1, 1, "", true, "" },
        { 45, "filterOn", "Filter On", 'b', 0, 1, 1, 1, 1, "", true, "" },
        { 46, "chorusOn", "Chorus On", 'b', 0, 1, 1, 1, 1, "", true, "" },
        { 47, "lofiOn", "Lo-Fi On", 'b', 0, 1, 1, 1, 1, "", true, "" },
        { 48, "compOn", "Compressor On", 'b', 0, 1, 1, 1, 0, "", true, "" },
        { 49, "raindropMode", "Raindrop Mode", 'c', 0, 1, 1, 1, 0, "", false, "Motif|Particles" },
        { 50, "raindropOn", "Raindrop On", 'b', 0, 1, 1, 1, 0, "", true, "" },
        { 51, "raindropRate", "Raindrop Rate", 'f', 0, 1, 0.01, 1, 0.5, "", false, "" },
        { 52, "raindropDensity", "Raindrop Density", 'f', 0, 1, 0.01, 1, 0.5, "", true, "" },
        { 53, "raindropSpread", "Raindrop Spread", 'f', 0, 1, 0.01, 1, 0.3, "", false, "" },
        { 54, "raindropHumanize", "Raindrop Humanize", 'f', 0, 1, 0.01, 1, 0.4, "", false, "" },
        { 55, "raindropLatch", "Raindrop Latch", 'b', 0, 1, 1, 1, 0, "", false, "" },
        { 56, "raindropSeed", "Raindrop Seed", 'i', 0, 9999, 1, 1, 0, "", false, "" },
        { 57, "raindropPreDelay", "Raindrop Pre-Delay", 'f', 0, 1, 0.01, 1, 0.35, "", false, "" },
        { 58, "raindropDecay", "Raindrop Decay", 'f', 0, 1, 0.01, 1, 1, "", false, "" },
        { 59, "raindropLevel", "Raindrop Level", 'f', 0, 1, 0.01, 1, 1, "", true, "" },
        { 60, "raindropMelody", "Raindrop Melody", 'f', 0, 1, 0.01, 1, 0, "", false, "" },
        { 61, "raindropEvolve", "Raindrop Evolve", 'f', 0, 1, 0.01, 1, 0.3, "", false, "" },
        { 62, "raindropSync", "Raindrop Sync", 'b', 0, 1, 1, 1, 0, "", false, "" },
        { 63, "raindropScale", "Raindrop Scale", 'c', 0, 15, 1, 1, 2, "", false, "Chromatic|Major|Natural Minor|Penta Major|Dorian|Phrygian|Lydian|Mixolydian|Harmonic Min|Melodic Min|Penta Minor|Blues|Whole Tone|Dim HW|Dim WH|Locrian" },
        { 64, "raindropMix", "Raindrop Mix", 'f', 0, 1, 0.01, 1, 0.5, "", false, "" },
        { 65, "padOn", "Pad Mode", 'b', 0, 1, 1, 1, 0, "", true, "" },
        { 66, "padReverse", "Reverse", 'b', 0, 1, 1, 1, 0, "", false, "" },
        { 67, "padLoop", "Freeze", 'b', 0, 1, 1, 1, 0, "", false, "" },
        { 68, "padShimmer", "Shimmer", 'f', 0, 1, 0.01, 1, 0.5, "", false, "" },
        { 69, "padDecay", "Decay", 'f', 0, 1, 0.01, 1, 0.7, "", false, "" },
        { 70, "padDiffusion", "Diffusion", 'f', 0, 1, 0.01, 1, 0.92, "", false, "" },
        { 71, "padGrain", "Grain", 'f', 0, 1, 0.01, 1, 0.5, "", false, "" },
        { 72, "padSize", "Size", 'f', 0, 1, 0.01, 1, 0.6, "", false, "" },
        { 73, "padLowCut", "Low Cut", 'f', 20, 500, 1, 0.5, 60, "", false, "" },
        { 74, "padHighCut", "High Cut", 'f', 1000, 16000, 1, 0.5, 10000, "", false, "" },
        { 75, "padDamping", "Damping", 'f', 0, 1, 0.01, 1, 0.2, "", false, "" },
        { 76, "padPreDelay", "Pre-Delay", 'f', 0, 1, 0.01, 1, 0, "", false, "" },
        { 77, "padBloom", "Bloom", 'f', 0, 1, 0.01, 1, 0, "", false, "" },
        { 78, "padModRate", "Mod Rate", 'f', 0, 1, 0.01, 1, 0.5, "", false, "" },
        { 79, "padModDepth", "Mod Depth", 'f', 0, 1, 0.01, 1, 0.5, "", false, "" },
        { 80, "padShimmerInterval", "Shimmer Interval", 'c', 0, 5, 1, 1, 0, "", false, "Octave|Fifth|Fourth|Oct+5th|Detune|Dual Oct" },
        { 81, "padWidth", "Pad Width", 'f', 0, 1, 0.01, 1, 0.75, "", false, "" },
        { 82, "padMix", "Pad Mix", 'f', 0, 1, 0.01, 1, 0.5, "", true, "" },
        { 83, "sympatheticAmount", "Sympathetic Resonance", 'f', 0, 1, 0.01, 1, 0, "", true, "" },
        { 84, "stereoWidth", "Stereo Width", 'f', 0, 1, 0.01, 1, 0.4, "", true, "" },
        { 85, "hammerNoise", "Hammer Noise", 'f', 0, 1, 0.01, 1, 0.21, "", false, "" },
        { 86, "velCurveHandleX", "Vel Curve X", 'f', 0, 1, 0.001, 1, 0.63, "", true, "" },
        { 87, "velCurveHandleY", "Vel Curve Y", 'f', 0, 1, 0.001, 1, 0.54, "", true, "" },
        { 88, "keyNoise", "Key Noise", 'f', 0, 1, 0.01, 1, 0.15, "", true, "" },
        { 89, "keyNoiseOn", "Key Noise On", 'b', 0, 1, 1, 1, 1, "", true, "" },
        { 90, "pedalNoise", "Pedal Noise", 'f', 0, 1, 0.01, 1, 0.66, "", true, "" },
        { 91, "pedalNoiseOn", "Pedal Noise On", 'b', 0, 1, 1, 1, 1, "", true, "" },
        { 92, "movementOn", "Player Movement", 'b', 0, 1, 1, 1, 1, "", true, "" },
        { 93, "movementVolume", "Movement Volume", 'f', 0, 1, 0.01, 1, 0.5, "", true, "" },
        { 94, "movementIntensity", "Movement Intensity", 'c', 0, 2, 1, 1, 1, "", true, "low|mid|high" },
        { 95, "damperNoise", "Damper Noise", 'f', 0, 1, 0.01, 1, 0, "", true, "" },
        { 96, "damperNoiseOn", "Damper Noise On", 'b', 0, 1, 1, 1, 1, "", true, "" },
        { 97, "detune", "Detune", 'f', -12, 12, 0.01, 1, 0, "st", true, "" },
        { 98, "stretchTuning", "Stretch Tuning", 'f', 0, 1, 0.01, 1, 0, "", true, "" },
        { 99, "color", "Color", 'f', 0, 1, 0.01, 1, 0.5, "", true, "" },
        { 100, "micPosition", "Mic Position", 'f', 0, 1, 0.01, 1, 0, "", false, "" },
        { 101, "micCloseGain", "mic close", 'f', -60, 24, 0.1, 1, 0, "dB", true, "" },
        { 102, "micOverGain", "mic over", 'f', -60, 24, 0.1, 1, -10, "dB", true, "" },
        { 103, "micAlign", "mic align", 'f', 0, 1, 0.01, 1, 0, "", true, "" },
        { 104, "micRoomGain", "mic room", 'f', -60, 24, 0.1, 1, -10, "dB", true, "" },
        { 105, "ambientNoise", "Ambient Noise", 'f', 0, 1, 0.01, 1, 0, "", true, "" },
        { 106, "ambientNoiseOn", "Ambient Noise On", 'b', 0, 1, 1, 1, 1, "", true, "" },
        { 107, "warmthMacro", "Warmth", 'f', 0, 1, 0, 1, 0, "", true, "" },
        { 108, "unaCorda", "Una Corda", 'f', 0, 1, 0.01, 1, 0, "", true, "" },
        { 109, "atmosphereMacro", "Atmosphere", 'f', 0, 1, 0, 1, 0, "", false, "" },
        { 110, "nostalgiaMacro", "Nostalgia", 'f', 0, 1, 0, 1, 0, "", false, "" },
        { 111, "mpeMode", "MPE Mode", 'b', 0, 1, 1, 1, 0, "", true, "" },
        { 112, "tapeNoise", "tape noise", 'f', 0, 1, 0.01, 1, 0, "", true, "" },
        { 113, "tapeNoiseOn", "tape noise on", 'b', 0, 1, 1, 1, 1, "", true, "" },
    };

    // GoogleTest builds a new fixture for each test, so a value set in one test does not reach the
    // next.
    class ParameterLayoutTest : public ::testing::Test
    {
    protected:
        VelmoProcessor processor;

        // Looks a parameter up by ID. The ID must exist: a function that returns a value cannot
        // use ASSERT, so a wrong ID is only reported before the pointer is dereferenced.
        juce::RangedAudioParameter& param (const char* id)
        {
            auto* p = processor.parameters.getParameter (id);
            EXPECT_NE (p, nullptr) << id;
            return *p;
        }
    };
}

TEST_F (ParameterLayoutTest, EveryParameterMatchesTheTable)
{
    const auto& all = processor.getParameters();
    // Both sizes are asserted before the loop, as the rows index straight into the list. Adding a
    // parameter means changing this number, the table and the totals per kind below.
    ASSERT_EQ (all.size(), 114);
    ASSERT_EQ (std::size (expectedParameters), 114u);

    int floats = 0, bools = 0, choices = 0, ints = 0;
    std::set<juce::String> ids;

    for (const auto& e : expectedParameters)
    {
        // Adds the row's ID to any failure inside the loop, whose messages would otherwise not
        // tell which parameter was meant.
        SCOPED_TRACE (e.id);
        // The list holds the general base type; ID, range and conversions need the ranged one.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (all[e.index]);
        // An ASSERT leaves the whole test, not just this row, so the rows after it go unchecked.
        ASSERT_NE (p, nullptr);

        EXPECT_EQ (p->getParameterID(), juce::String (e.id));
        EXPECT_EQ (p->getParameterIndex(), e.index);
        // The argument is a maximum length; 100 is well above the longest name in the table, so
        // nothing is cut off.
        EXPECT_EQ (p->getName (100), juce::String (e.name));
        EXPECT_EQ (p->getLabel(), juce::String (e.label));
        EXPECT_EQ (p->isAutomatable(), e.automatable);
        // These three have no column, since the same answer is expected for all parameters.
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_FALSE (p->isOrientationInverted());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);
        // insert reports false when the set already holds the ID, which catches a duplicate
        // wherever the first one stood.
        EXPECT_TRUE (ids.insert (p->getParameterID()).second) << "duplicate id";

        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
        {
            // The hint belongs to the identity a host sees, as Audio Unit builds use it to order
            // parameters, so it is held at one value here.
            EXPECT_EQ (withId->getVersionHint(), 1);
        }

        const auto& range = p->getNormalisableRange();

        switch (e.kind)
        {
            case 'f':
            {
                ++floats;
                // The cast checks the class itself: a choice or integer parameter with the same
                // range would fail here.
                auto* f = dynamic_cast<juce::AudioParameterFloat*> (p);
                ASSERT_NE (f, nullptr);
                EXPECT_FLOAT_EQ (range.start, (float) e.start);
                EXPECT_FLOAT_EQ (range.end, (float) e.end);
                EXPECT_FLOAT_EQ (range.interval, (float) e.step);
                EXPECT_FLOAT_EQ (range.skew, (float) e.skew);
                EXPECT_FALSE (range.symmetricSkew);
                // getDefaultValue is normalised and has to go through the range, skew included.
                // For the master gain about 0.7882 comes back as 0 dB.
                EXPECT_FLOAT_EQ (range.convertFrom0to1 (p->getDefaultValue()), (float) e.defaultValue);
                break;
            }
            case 'b':
            {
                ++bools;
                auto* b = dynamic_cast<juce::AudioParameterBool*> (p);
                ASSERT_NE (b, nullptr);
                // A bool is stored as 0 or 1, so both sides are only asked on which side of one
                // half they lie.
                EXPECT_EQ (p->getDefaultValue() > 0.5f, e.defaultValue > 0.5);
                break;
            }
            case 'c':
            {
                ++choices;
                auto* c = dynamic_cast<juce::AudioParameterChoice*> (p);
                ASSERT_NE (c, nullptr);
                // Splits at the bar alone and treats no character as a quote, so texts with spaces
                // stay whole: "LPF|HPF|BPF" becomes three entries.
                EXPECT_EQ (c->choices, juce::StringArray::fromTokens (e.choices, "|", ""));
                // The default is an index that has been scaled to 0 … 1 and back, so it is rounded
                // before it is compared. For the raindrop scale 2 becomes 2 / 15, about 0.133, and
                // then 2 again.
                EXPECT_EQ (juce::roundToInt (c->convertFrom0to1 (p->getDefaultValue())), (int) e.defaultValue);
                break;
            }
            case 'i':
            {
                ++ints;
                auto* i = dynamic_cast<juce::AudioParameterInt*> (p);
                ASSERT_NE (i, nullptr);
                // The limits come from the integer range of the parameter, so they are compared as
                // whole numbers without a tolerance.
                EXPECT_EQ (i->getRange().getStart(), (int) e.start);
                EXPECT_EQ (i->getRange().getEnd(), (int) e.end);
                EXPECT_EQ (juce::roundToInt (i->convertFrom0to1 (p->getDefaultValue())), (int) e.defaultValue);
                break;
            }
            default:
                // A kind letter that no branch knows must fail, or its row would pass with only
                // the common checks.
                FAIL();
        }
    }

    // The totals add up to the 114 parameters: 80 + 22 + 11 + 1. They catch a row whose kind was
    // changed together with its parameter, which the row's own checks would accept.
    EXPECT_EQ (floats, 80);
    EXPECT_EQ (bools, 22);
    EXPECT_EQ (choices, 11);
    EXPECT_EQ (ints, 1);
}

TEST_F (ParameterLayoutTest, NotAutomatableCountAndKnownIndices)
{
    int notAutomatable = 0;
    for (auto* p : processor.getParameters())
        notAutomatable += p->isAutomatable() ? 0 : 1;

    // Counted over the processor's own list, without the table, so a flag changed in both places
    // still shows; the other 73 are automatable.
    EXPECT_EQ (notAutomatable, 41);
    // The first, one from the middle and the last. A parameter inserted between the first two
    // moves both later ones, while one inserted after the seed moves only the last.
    EXPECT_EQ (param ("masterGain").getParameterIndex(), 0);
    EXPECT_EQ (param ("raindropSeed").getParameterIndex(), 56);
    EXPECT_EQ (param ("tapeNoiseOn").getParameterIndex(), 113);
}

TEST_F (ParameterLayoutTest, MasterGainSkewPutsMinusTenInTheMiddle)
{
    auto& gain = param ("masterGain");
    const auto& range = gain.getNormalisableRange();

    // The skew bends only what lies between the ends, so 0 and 1 must still give the exact limits.
    EXPECT_FLOAT_EQ (range.convertFrom0to1 (0.0f), -60.0f);
    EXPECT_FLOAT_EQ (range.convertFrom0to1 (1.0f), 6.0f);
    // Half way, the range gives 0.5 to the power 1 / skew, which is 50 / 66 or about 0.758 of the
    // 66 dB span: 0.758 × 66 − 60 = −10.
    EXPECT_NEAR (range.convertFrom0to1 (0.5f), -10.0f, 1.0e-4f);
    // 0 dB lies at 60 / 66 of the span; raised to the skew of about 2.4966 that is 0.7882.
    EXPECT_NEAR (gain.getDefaultValue(), 0.7882f, 0.00005f);
    // Derives the skew from its purpose: −10 dB lies 50 dB above the bottom of a 66 dB span, and
    // (50 / 66) to the power skew must be 0.5. A new start or end therefore needs a new skew as
    // well.
    EXPECT_FLOAT_EQ (range.skew, (float) (std::log (0.5f) / std::log (50.0f / 66.0f)));
}

TEST_F (ParameterLayoutTest, DynamicsShowsPercentOfItsMaximum)
{
    auto& dynamics = param ("dynamics");
    const auto& range = dynamics.getNormalisableRange();

    struct Case
    {
        float value;
        const char* text;
    };
    // The text is value / 1.25 × 100, rounded: 0.63 gives 50.4 and so "50", while 0.01 gives 0.8
    // and so "1" and not "0". The length passed is 1, yet "100" is expected whole, so the limit
    // must not shorten the number.
    for (auto c : { Case { 1.0f, "80" }, Case { 1.25f, "100" }, Case { 0.0f, "0" }, Case { 0.63f, "50" }, Case { 0.01f, "1" } })
        EXPECT_EQ (dynamics.getText (range.convertTo0to1 (c.value), 1), juce::String (c.text)) << c.value;

    struct TextCase
    {
        const char* text;
        float value;
    };
    // The way back multiplies by 1.25 / 100. "200" would be 2.5 and stops at the maximum, text
    // without a number gives 0, and spaces or a percent sign do not disturb the reading. "50"
    // means 0.625, which lies between two steps of 0.01, so the expected value is snapped by the
    // same range before comparing.
    for (auto c : { TextCase { "80", 1.0f }, TextCase { "50", 0.625f }, TextCase { "100", 1.25f },
                    TextCase { "200", 1.25f }, TextCase { "abc", 0.0f }, TextCase { "  40%", 0.5f } })
        EXPECT_NEAR (range.convertFrom0to1 (dynamics.getValueForText (c.text)), range.snapToLegalValue (c.value), 1.0e-6f) << c.text;
}

TEST_F (ParameterLayoutTest, TextureTimesShowOneDecimal)
{
    auto& attack = param ("textureAttack");
    auto& release = param ("textureRelease");

    // A whole number keeps its decimal. The length of 2 is shorter than "3.0", and the text must
    // still come back uncut.
    EXPECT_EQ (attack.getText (attack.convertTo0to1 (3.0f), 2), "3.0");
    EXPECT_EQ (attack.getText (attack.convertTo0to1 (0.3f), 20), "0.3");
    // The default is already normalised and goes in as it is, while the plain seconds above are
    // converted first.
    EXPECT_EQ (attack.getText (attack.getDefaultValue(), 20), "1.2");
    EXPECT_EQ (release.getText (release.getDefaultValue(), 20), "3.5");
    // The unit is kept in the label; the texts above hold the bare number, so a display that wants
    // both has to join them.
    EXPECT_EQ (attack.getLabel(), "s");
    EXPECT_TRUE (release.isAutomatable());
}

TEST_F (ParameterLayoutTest, RaindropSeedTakesWholeNumbersOnly)
{
    auto& seed = param ("raindropSeed");
    seed.setValueNotifyingHost (seed.convertTo0to1 (1234.4f));
    // Exact equality on purpose: the fraction of 1234.4 must be gone after the round trip through
    // the normalised value.
    EXPECT_EQ (seed.convertFrom0to1 (seed.getValue()), 1234.0f);
    // The normalised maximum, which must land exactly on the last seed and not one below it.
    seed.setValueNotifyingHost (1.0f);
    EXPECT_EQ (seed.convertFrom0to1 (seed.getValue()), 9999.0f);
    // Plain digits, with no decimals and no grouping.
    EXPECT_EQ (seed.getText (seed.getValue(), 10), "9999");
}

TEST_F (ParameterLayoutTest, BedAndTextureShareTheirList)
{
    // The fixture returns the ranged base class, while the list of texts is found only in the
    // choice class.
    auto* bed = dynamic_cast<juce::AudioParameterChoice*> (&param ("atmosBed"));
    auto* texture = dynamic_cast<juce::AudioParameterChoice*> (&param ("textureSet"));
    // Both casts are checked before either pointer is used.
    ASSERT_TRUE (bed != nullptr && texture != nullptr);
    EXPECT_EQ (bed->choices, texture->choices);
    // "none", six named entries and six numbered slots. As "none" takes index 0, a slot's number
    // equals its index, which the last check confirms for 12.
    EXPECT_EQ (bed->choices.size(), 13);
    EXPECT_EQ (bed->choices[0], "none");
    EXPECT_EQ (bed->choices[12], "slot12");
}

// The table's rows take their IDs from ParameterIDs: every ID declared there is its own name and
// names a parameter, so that no ID in the vocabulary points at nothing.
TEST_F (ParameterLayoutTest, EveryDeclaredIdNamesAParameter)
{
    // Reads the header from the source tree at run time, so the tests need that directory where
    // they run. If the file cannot be read the text is empty, no declaration is found, and the
    // count at the end fails.
    const auto header = juce::File (VELMO_SOURCE_DIR).getChildFile ("core/ParameterIDs.h").loadFileAsString();
    juce::StringArray lines;
    lines.addLines (header);
    int declared = 0;

    for (const auto& line : lines)
    {
        // Matches this exact wording and spacing. A declaration written in another way is passed
        // over here and shows only as a wrong count at the end.
        const auto declaration = line.fromFirstOccurrenceOf ("inline constexpr const char* ", false, false);

        if (declaration.isEmpty())
            continue;

        // From a line such as masterGain = "masterGain"; the name is what stands before the equals
        // sign and the value what stands between the first two quotes.
        const auto name = declaration.upToFirstOccurrenceOf (" =", false, false).trim();
        const auto value = declaration.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
        ++declared;

        EXPECT_EQ (name, value);
        // Catches an ID that is declared but belongs to no parameter, for instance one left behind
        // after its parameter was removed.
        EXPECT_NE (processor.parameters.getParameter (value), nullptr) << value << " names no parameter";
    }

    // The other direction. Each ID equals its own name, so within one namespace no two can be the
    // same; if all of them name a parameter and the counts agree, no parameter is without a
    // declared ID.
    EXPECT_EQ (declared, processor.getParameters().size());
}
