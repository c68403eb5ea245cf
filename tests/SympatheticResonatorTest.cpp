#include "render/SympatheticResonator.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;

    ColourInputs holding (std::initializer_list<int> notes, float sustain = 0.0f)
    {
        ColourInputs inputs;
        inputs.sustain = sustain;

        for (const int note : notes)
            inputs.heldKeys[(size_t) note] = true;

        return inputs;
    }

    /** A block of white noise (the same for every channel) or of silence. */
    juce::AudioBuffer<float> block (int channels, int samples, std::mt19937* noise)
    {
        juce::AudioBuffer<float> buffer (channels, samples);
        buffer.clear();

        if (noise != nullptr)
        {
            std::uniform_real_distribution<float> dist (-0.5f, 0.5f);

            for (int i = 0; i < samples; ++i)
            {
                const float v = dist (*noise);

                for (int c = 0; c < channels; ++c)
                    buffer.setSample (c, i, v);
            }
        }

        return buffer;
    }

    float peak (const juce::AudioBuffer<float>& b) { return b.getMagnitude (0, b.getNumSamples()); }

    /** Excites a resonator with `blocks` blocks of noise. */
    void excite (SympatheticResonator& r, const ColourInputs& inputs, int blocks, float amount = 1.0f)
    {
        std::mt19937 noise (7);

        for (int i = 0; i < blocks; ++i)
        {
            auto b = block (2, 256, &noise);
            r.process (b, amount, inputs);
        }
    }
}

TEST (SympatheticResonatorTest, RingLengthsFollowTheRate)
{
    SympatheticResonator r;
    r.prepare (44100.0);
    // A string's ring is its period less what the loop's filters and its all-pass delay it by:
    // the DC blocker's lead (its corner a hundredth of the fundamental) lengthens the low strings'.
    EXPECT_EQ (r.getFundamentalLength (48), 99);  // A4: 100.23 - 0.24 = 99 and 0.99 in the all-pass
    EXPECT_EQ (r.getFundamentalLength (0), 1605); // A0: 1603.64 + 2.32 = 1605 and 0.95
    EXPECT_EQ (r.getOctaveLength (87), 5);        // C8's octave, 8372 Hz: 5.27

    // At 16 kHz C8's octave is beyond 0.45 fs: its ring keeps the length it had; lower ones follow.
    r.prepare (16000.0);
    EXPECT_EQ (r.getOctaveLength (87), 5);
    EXPECT_EQ (r.getOctaveLength (51), 15);      // 1046.5 Hz: 15.29
    EXPECT_EQ (r.getFundamentalLength (48), 35); // 36.36 - 0.34 = 35 and 1.03 in the all-pass

    // The first preparation below that rate leaves such a ring empty.
    SympatheticResonator low;
    low.prepare (16000.0);
    EXPECT_EQ (low.getOctaveLength (87), 0);
    EXPECT_EQ (low.getOctaveLength (85), 0); // 7459 Hz > 7200 Hz
    EXPECT_EQ (low.getOctaveLength (84), 2); // 7040 Hz: 2.27
}

TEST (SympatheticResonatorTest, AHeldKeyRingsOnUntilItsRelease)
{
    SympatheticResonator r;
    r.prepare (rate);
    const auto c4 = holding ({ 60 });
    excite (r, c4, 20);

    // The input stops; the string goes on ringing into the silent buffer.
    auto quiet = block (2, 256, nullptr);
    r.process (quiet, 1.0f, c4);
    EXPECT_GT (peak (quiet), 1e-4f);
    EXPECT_GT (r.getEnergy (60 - 21).fundamental, 0.0);
    EXPECT_EQ (r.getEnergy (62 - 21).fundamental, 0.0) << "only the held key's damper is open";

    // The key comes up: its rings are cleared and, with no key held, nothing is added.
    auto after = block (2, 256, nullptr);
    r.process (after, 1.0f, holding ({}));
    EXPECT_EQ (peak (after), 0.0f);
    EXPECT_EQ (r.getEnergy (60 - 21).fundamental, 0.0);
    EXPECT_EQ (r.getEnergy (60 - 21).partials, 0.0);
    EXPECT_FALSE (r.isDamperOpen (60 - 21));
}

TEST (SympatheticResonatorTest, ThePedalOpensEveryStringAndItsReleaseClearsThem)
{
    // Pedal down rings all 88 strings with the norm of 88 held keys.
    SympatheticResonator pedal, keys;
    pedal.prepare (rate);
    keys.prepare (rate);
    std::mt19937 a (3), b (3);
    ColourInputs everyKey;

    for (int k = 0; k < SympatheticResonator::numKeys; ++k)
        everyKey.heldKeys[(size_t) (k + 21)] = true;

    for (int i = 0; i < 8; ++i)
    {
        auto x = block (2, 256, &a), y = block (2, 256, &b);
        pedal.process (x, 1.0f, holding ({}, 1.0f));
        keys.process (y, 1.0f, everyKey);

        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < 256; ++s)
                ASSERT_EQ (x.getSample (c, s), y.getSample (c, s));
    }

    for (int k = 0; k < SympatheticResonator::numKeys; ++k)
    {
        EXPECT_TRUE (pedal.isDamperOpen (k));
        EXPECT_GT (pedal.getEnergy (k).fundamental, 0.0) << k;
    }

    // Half pedal at 0.3 is up: with no key held every string is cleared.
    auto quiet = block (2, 256, nullptr);
    pedal.process (quiet, 1.0f, holding ({}, 0.3f));
    EXPECT_EQ (peak (quiet), 0.0f);

    for (int k = 0; k < SympatheticResonator::numKeys; ++k)
    {
        const auto e = pedal.getEnergy (k);
        EXPECT_EQ (e.fundamental + e.partials + e.octave, 0.0) << k;
    }
}

TEST (SympatheticResonatorTest, ThreeSilentSecondsFreezeTheBankAndSoundResumesIt)
{
    SympatheticResonator r;
    r.prepare (rate);
    const auto c4 = holding ({ 60 });
    excite (r, c4, 10);

    // 3 s of silence ring on; the next silent block adds nothing and the rings stay as they are.
    int silentBlocks = 0;

    for (; silentBlocks < 2000; ++silentBlocks)
    {
        auto quiet = block (2, 256, nullptr);
        r.process (quiet, 1.0f, c4);

        if (peak (quiet) == 0.0f)
            break;
    }

    EXPECT_EQ (silentBlocks, (int) std::ceil (3.0 * rate / 256.0));
    const auto frozen = r.getEnergy (60 - 21).fundamental;
    ASSERT_GT (frozen, 0.0);

    for (int i = 0; i < 10; ++i)
    {
        auto quiet = block (2, 256, nullptr);
        r.process (quiet, 1.0f, c4);
        EXPECT_EQ (peak (quiet), 0.0f);
    }

    EXPECT_EQ (r.getEnergy (60 - 21).fundamental, frozen);

    // A single tiny sample (NaN counts as sound too) wakes it where it stopped: the string's
    // output is far above what that input alone could excite.
    auto wake = block (2, 256, nullptr);
    wake.setSample (0, 0, 1e-9f);
    wake.setSample (1, 0, 1e-9f);
    r.process (wake, 1.0f, c4);
    EXPECT_GT (peak (wake), 1e-6f);
    EXPECT_EQ (r.getSilentSamples(), 0);

    for (int i = 0; i < 3; ++i)
    {
        auto q = block (2, 256, nullptr);
        r.process (q, 1.0f, c4);
    }

    ASSERT_GT (r.getSilentSamples(), 0);
    auto nan = block (2, 256, nullptr);
    nan.setSample (0, 5, std::numeric_limits<float>::quiet_NaN());
    r.process (nan, 1.0f, c4);
    EXPECT_EQ (r.getSilentSamples(), 0);
}

TEST (SympatheticResonatorTest, BelowTheThresholdNothingRunsOrChanges)
{
    SympatheticResonator r;
    r.prepare (rate);
    const auto c4 = holding ({ 60 });
    excite (r, c4, 10);
    const auto before = r.getEnergy (60 - 21);

    std::mt19937 noise (11);
    auto in = block (2, 256, &noise);
    auto out = in;

    // Releasing the key under the threshold does not close its damper either.
    r.process (out, 0.0009f, holding ({}));

    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < 256; ++s)
            ASSERT_EQ (out.getSample (c, s), in.getSample (c, s));

    EXPECT_EQ (r.getEnergy (60 - 21).fundamental, before.fundamental);
    EXPECT_TRUE (r.isDamperOpen (60 - 21));
}

TEST (SympatheticResonatorTest, EcoModeDropsThePartialsAndOctaveStrings)
{
    for (const bool eco : { false, true })
    {
        SympatheticResonator r;
        r.prepare (rate);
        r.setEcoMode (eco);
        excite (r, holding ({ 84 }), 10); // key 63 has an octave string
        const auto e = r.getEnergy (84 - 21);
        EXPECT_GT (e.fundamental, 0.0);
        EXPECT_EQ (e.partials > 0.0, ! eco);
        EXPECT_EQ (e.octave > 0.0, ! eco);
    }
}

TEST (SympatheticResonatorTest, AMonoBufferIsTheLeftOfAnEvenStereoOne)
{
    SympatheticResonator mono, stereo;
    mono.prepare (rate);
    stereo.prepare (rate);
    std::mt19937 a (5), b (5);
    const auto chord = holding ({ 48, 64, 79 });

    for (int i = 0; i < 6; ++i)
    {
        auto m = block (1, 256, &a), s = block (2, 256, &b);
        mono.process (m, 1.0f, chord);
        stereo.process (s, 1.0f, chord);

        for (int n = 0; n < 256; ++n)
            ASSERT_EQ (m.getSample (0, n), s.getSample (0, n));
    }
}

TEST (SympatheticResonatorTest, BlockSizeDoesNotChangeTheResult)
{
    // One block of 1000 (chunks of 256, 256, 256, 232) against four of 250.
    SympatheticResonator one, four;
    one.prepare (rate);
    four.prepare (rate);
    const auto chord = holding ({ 30, 60, 61, 90, 105 });
    std::mt19937 noise (9);
    auto whole = block (2, 1000, &noise);
    auto parts = whole;

    one.process (whole, 0.7f, chord);

    for (int start = 0; start < 1000; start += 250)
    {
        juce::AudioBuffer<float> part (parts.getArrayOfWritePointers(), 2, start, 250);
        four.process (part, 0.7f, chord);
    }

    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < 1000; ++s)
            ASSERT_EQ (whole.getSample (c, s), parts.getSample (c, s)) << c << " " << s;
}

TEST (SympatheticResonatorTest, StringsAndTheirHarmonicsRingAtTheirKeysPitch)
{
    // An impulse into one held string, less the same with A0 held (panned hard left, so its right
    // channel is the soundboard alone): the right channel is then the string alone (no partials or
    // octave strings in eco mode). Its strongest frequency near a harmonic of the key, from a fine
    // unwindowed scan, is the pitch that harmonic rings at; the top octave's strings die away
    // within a few milliseconds, the bass strings ring long enough for half a second. The loop's
    // filters must not pull the bass strings' harmonics off the key (a DC blocker's lead once put
    // those of A2 some 40 cents flat).
    const auto impulseResponse = [] (double sampleRate, int key, double seconds) {
        SympatheticResonator r;
        r.prepare (sampleRate);
        r.setEcoMode (true);
        const auto inputs = holding ({ SympatheticResonator::firstNote + key });
        const int length = (int) (seconds * sampleRate);
        std::vector<float> out;

        for (int start = 0; start < length; start += 256)
        {
            auto buffer = block (2, std::min (256, length - start), nullptr);

            if (start == 0)
                buffer.setSample (0, 0, 1.0f), buffer.setSample (1, 0, 1.0f);

            r.process (buffer, 1.0f, inputs);
            out.insert (out.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + buffer.getNumSamples());
        }

        return out;
    };

    struct Case
    {
        int key, harmonic;
        double seconds, toleranceCents;
    };

    // clang-format off
    constexpr Case cases[] {
        { 60, 1, 0.034, 5.0 }, { 84, 1, 0.034, 5.0 }, { 86, 1, 0.034, 5.0 }, { 87, 1, 0.034, 5.0 },
        { 24, 1, 0.5, 2.0 }, { 24, 2, 0.5, 5.0 }, { 24, 3, 0.5, 5.0 }, { 24, 4, 0.5, 5.0 },
        { 12, 1, 0.5, 2.0 }, { 12, 2, 0.5, 5.0 }, { 12, 3, 0.5, 5.0 }, { 12, 4, 0.5, 5.0 },
    };
    // clang-format on

    for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto& c : cases)
        {
            const auto reference = impulseResponse (sampleRate, 0, c.seconds);
            auto string = impulseResponse (sampleRate, c.key, c.seconds);

            for (size_t i = 0; i < string.size(); ++i)
                string[i] -= reference[i];

            const double hz = c.harmonic * 440.0 * std::pow (2.0, (c.key - 48) / 12.0);
            const auto strongestNear = [&] (double from, double to, double step) {
                double rung = from, strongest = -1.0;

                for (double f = from; f <= to; f += step)
                    if (const double power = TestSupport::tonePower (string.data(), string.size(), f, sampleRate); power > strongest)
                        strongest = power, rung = f;

                return rung;
            };

            // A coarse scan over a fifth of the fundamental either side of it (a tenth of a
            // harmonic's), then 0.17-cent steps around its best.
            const double span = c.harmonic == 1 ? 0.2 : 0.1;
            const double coarse = strongestNear (hz * (1.0 - span), hz * (1.0 + span), hz * 0.001);
            const double rung = strongestNear (coarse - hz * 0.001, coarse + hz * 0.001, hz * 0.0001);
            const double cents = 1200.0 * std::log2 (rung / hz);
            EXPECT_NEAR (cents, 0.0, c.toleranceCents) << "key " << c.key << ", harmonic " << c.harmonic << " at " << sampleRate << " Hz";
        }
    }
}

namespace
{
    /** The bank as it ran before its strings were laid side by side: one key after the other,
        sample by sample, each key's output added in key order. Tuned from the bank's own rings and
        all-pass coefficients; the silence gate is left out (the inputs here are never silent). */
    class ReferenceBank
    {
    public:
        ReferenceBank (const SympatheticResonator& tuned, double fs, bool ecoMode) : eco (ecoMode)
        {
            for (int k = 0; k < numKeys; ++k)
            {
                auto& s = keys[(size_t) k];
                const int note = k + 21;
                const double b = note < 48 ? 0.997 : (note < 84 ? 0.995 : 0.99);
                s.c = 0.15f + 0.25f * (float) note / 127.0f;
                s.g = (float) std::pow (b, fs / 44100.0);
                s.R = tuned.getDcBlockerCoefficient (k);
                s.band = tuned.getFundamentalBand (k);
                s.cut = tuned.getFundamentalCut (k);
                s.a = tuned.getAllPassCoefficient (k);
                s.ring.assign ((size_t) tuned.getFundamentalLength (k), 0.0f);

                for (int p = 0; p < 4; ++p)
                    s.partials[(size_t) p].data.assign ((size_t) tuned.getPartialLength (k, p), 0.0f);

                if (k >= SympatheticResonator::firstOctaveKey)
                    s.octave.data.assign ((size_t) tuned.getOctaveLength (k), 0.0f);

                const double angle = k / 87.0 * juce::MathConstants<double>::halfPi;
                s.panLeft = (float) std::cos (angle);
                s.panRight = (float) std::sin (angle);
            }

            const float hz[] { 120, 250, 450, 800, 1200, 2000, 3500, 6000 };
            const float damping[] { 0.25f, 0.33333334f, 0.2f, 0.16666667f, 0.25f, 0.33333334f, 0.2f, 0.33333334f };

            for (size_t i = 0; i < 8; ++i)
                bands[i].coefficients.setFromG (std::tan (juce::MathConstants<float>::pi * std::min (hz[i], (float) (0.45 * fs)) / (float) fs),
                                                damping[i]);
        }

        void process (juce::AudioBuffer<float>& buffer, float amount, const ColourInputs& inputs)
        {
            const bool pedal = inputs.sustain > 0.3f;
            std::vector<int> active;

            for (int k = 0; k < numKeys; ++k)
            {
                const bool held = inputs.heldKeys[(size_t) (k + 21)];

                if (! pedal && open[(size_t) k] && ! held)
                    keys[(size_t) k] = clearedCopy (keys[(size_t) k]);

                open[(size_t) k] = pedal || held;

                if (open[(size_t) k])
                    active.push_back (k);
            }

            if (active.empty())
                return;

            const float norm = pedal ? 0.10660036f : 1.0f / std::sqrt ((float) active.size());
            const bool stereo = buffer.getNumChannels() > 1;
            float* left = buffer.getWritePointer (0);
            float* right = stereo ? buffer.getWritePointer (1) : nullptr;

            for (int t = 0; t < buffer.getNumSamples(); ++t)
            {
                const float m = stereo ? (left[t] + right[t]) * 0.5f : left[t];
                const float e = 0.03f * m;
                float resLeft = 0, resRight = 0, octLeft = 0, octRight = 0, body = 0;

                for (const int k : active)
                {
                    auto& s = keys[(size_t) k];
                    const float out = runString (s, e);
                    resLeft += out * s.panLeft;
                    resRight += out * s.panRight;

                    if (! eco && ! s.octave.data.empty())
                    {
                        const float d = s.octave.data[(size_t) s.octave.index];
                        s.octave.lowPass = d + (s.octave.lowPass - d) * 0.3f;
                        s.octave.data[(size_t) s.octave.index] = s.octave.lowPass * 0.985f + e;
                        s.octave.index = (s.octave.index + 1) % (int) s.octave.data.size();
                        octLeft += d * 0.1f * s.panLeft;
                        octRight += d * 0.1f * s.panRight;
                    }
                }

                const float gains[] { 0.08f, 0.06f, 0.04f, 0.03f, 0.02f, 0.015f, 0.01f, 0.008f };

                for (size_t i = 0; i < 8; ++i)
                {
                    float lowPass = 0;
                    body += gains[i] * bands[i].filter.step (m, bands[i].coefficients, lowPass);
                }

                body *= 0.3f;
                left[t] += (body + resLeft * norm + octLeft) * amount * 0.5f;

                if (stereo)
                    right[t] += (body + resRight * norm + octRight) * amount * 0.5f;
            }
        }

    private:
        static constexpr int numKeys = SympatheticResonator::numKeys;

        struct Ring
        {
            std::vector<float> data;
            int index = 0;
            float lowPass = 0;
        };

        struct Key
        {
            std::vector<float> ring;
            int index = 0;
            float lowPass = 0, c = 0, g = 0, R = 0, y = 0, previous = 0, a = 0, apIn = 0, apOut = 0, cut = 0;
            TptFilter::Coefficients band;
            TptFilter bandState;
            float panLeft = 0, panRight = 0;
            std::array<Ring, 4> partials;
            Ring octave;
        };

        static Key clearedCopy (Key s)
        {
            std::fill (s.ring.begin(), s.ring.end(), 0.0f);
            s.index = 0;
            s.lowPass = s.y = s.previous = s.apIn = s.apOut = 0;
            s.bandState.clear();

            for (auto* r : { &s.partials[0], &s.partials[1], &s.partials[2], &s.partials[3], &s.octave })
                std::fill (r->data.begin(), r->data.end(), 0.0f), r->index = 0, r->lowPass = 0;

            return s;
        }

        static float flush (float v) { return std::abs (v) < 1e-15f ? 0.0f : v; }

        float runString (Key& s, float e) const
        {
            const float d0 = s.ring[(size_t) s.index];
            const float late = s.a * (d0 - s.apOut) + s.apIn;
            s.apIn = d0;
            s.apOut = late;
            s.lowPass = flush (late + (s.lowPass - late) * s.c);
            const float fed = s.lowPass * s.g;
            const float fb = fed - s.cut * s.bandState.bandPass (fed, s.band);
            s.y = s.R * s.y + fb - s.previous;
            s.previous = fb;
            s.ring[(size_t) s.index] = s.y / (std::abs (s.y) * 0.3f + 1.0f) + e;
            s.index = (s.index + 1) % (int) s.ring.size();
            float out = d0;

            if (! eco)
            {
                const float gains[] { 0.25f, 1.0f / 9.0f, 0.0625f, 0.04f };

                for (size_t p = 0; p < 4; ++p)
                {
                    auto& r = s.partials[p];
                    const float dn = r.data[(size_t) r.index];
                    r.lowPass = flush (dn + (r.lowPass - dn) * (1.5f * s.c));
                    r.data[(size_t) r.index] = e * gains[p] + r.lowPass * (0.98f * s.g);
                    r.index = (r.index + 1) % (int) r.data.size();
                    out += gains[p] * dn;
                }
            }

            return out;
        }

        struct Band
        {
            TptFilter::Coefficients coefficients;
            TptFilter filter;
        };

        bool eco;
        std::array<Key, numKeys> keys;
        std::array<bool, numKeys> open {};
        std::array<Band, 8> bands;
    };
}

TEST (SympatheticResonatorTest, TheBankMatchesOneKeyAtATime)
{
    // Pedal down, then a few keys held across the groups (octave strings among them) with keys
    // released on the way, in the normal and eco modes, stereo and mono, odd block sizes: the
    // bank stays within -90 dB of the reference (in fact it differs only in the order of the sums).
    struct Step
    {
        float sustain;
        std::vector<int> notes;
    };

    const std::vector<Step> steps { { 1.0f, {} }, { 0.0f, { 21, 40, 60, 61, 71, 72, 88, 100, 108 } }, { 0.0f, { 40, 61, 100 } }, { 0.8f, { 50 } }, { 0.0f, { 70 } } };

    for (const double fs : { 44100.0, 48000.0 })
    {
        for (const bool eco : { false, true })
        {
            for (const int channels : { 2, 1 })
            {
                SympatheticResonator bank;
                bank.prepare (fs);
                bank.setEcoMode (eco);
                ReferenceBank reference (bank, fs, eco);
                std::mt19937 noise (17);
                double worst = 0.0, loudest = 0.0;

                for (const auto& step : steps)
                {
                    ColourInputs inputs;
                    inputs.sustain = step.sustain;

                    for (const int note : step.notes)
                        inputs.heldKeys[(size_t) note] = true;

                    for (const int samples : { 700, 256, 1, 333, 2000 })
                    {
                        const auto in = block (channels, samples, &noise);
                        auto fromBank = in, fromReference = in;
                        bank.process (fromBank, 0.8f, inputs);
                        reference.process (fromReference, 0.8f, inputs);

                        for (int c = 0; c < channels; ++c)
                        {
                            for (int s = 0; s < samples; ++s)
                            {
                                const double added = fromReference.getSample (c, s) - in.getSample (c, s);
                                loudest = std::max (loudest, std::abs (added));
                                worst = std::max (worst, (double) std::abs (fromBank.getSample (c, s) - fromReference.getSample (c, s)));
                            }
                        }
                    }
                }

                ASSERT_GT (loudest, 1e-3);
                EXPECT_LT (juce::Decibels::gainToDecibels (worst / loudest, -400.0), -90.0)
                    << fs << " Hz, eco " << eco << ", " << channels << " channels: " << worst << " of " << loudest;
            }
        }
    }
}
