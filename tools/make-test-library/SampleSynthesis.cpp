/*
 * Synthesises piano notes, releases, knocks, noises and test signals into buffers whose size the
 * caller has chosen. Most of the sounds are first built in double precision, then faded or scaled
 * to their level, and converted to float only when they are written to the channels. The piano and
 * release sounds share one bank of decaying oscillators, and the random parts draw from a local
 * Noise seeded by the caller. No state outlives a call, but the order of draws within a renderer
 * is part of its result: an added or moved draw changes the samples that follow.
 */
#include "SampleSynthesis.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace SampleSynthesis
{
    namespace
    {
        constexpr double twoPi = 6.283185307179586476925286766559;

        /** Equal-power gains for a pan position, scaled so that neither exceeds 1. */
        std::pair<double, double> panGains (double pan)
        {
            const auto angle = juce::jlimit (0.0, 1.0, pan) * twoPi * 0.25;
            // In the middle (pan 0.5) both gains are sqrt(2) × 0.7071 = 1. Off centre the nearer
            // side is held at 1 while the farther one falls: pan 0.25 gives 1 and about 0.54.
            return { std::min (1.0, std::sqrt (2.0) * std::cos (angle)), std::min (1.0, std::sqrt (2.0) * std::sin (angle)) };
        }

        /** Writes a mono signal into every channel of the buffer (left/right pan for stereo and above). */
        void spread (const std::vector<double>& mono, double pan, juce::AudioBuffer<float>& out)
        {
            const auto [left, right] = panGains (pan);
            const int frames = std::min (out.getNumSamples(), (int) mono.size());

            for (int c = 0; c < out.getNumChannels(); ++c)
            {
                // A mono buffer ignores the pan. Otherwise even channels take the left gain and
                // odd ones the right.
                const double gain = out.getNumChannels() == 1 ? 1.0 : (c % 2 == 0 ? left : right);
                auto* dest = out.getWritePointer (c);

                for (int i = 0; i < frames; ++i)
                    dest[i] = (float) (mono[(size_t) i] * gain);

                // The buffer may hold anything on entry, so frames beyond the signal are cleared.
                for (int i = frames; i < out.getNumSamples(); ++i)
                    dest[i] = 0.0f;
            }
        }

        /** A raised-cosine fade over the last frames, so the file ends in silence without a click. */
        void fadeOutEnd (std::vector<double>& x, int fadeFrames)
        {
            const int n = (int) x.size();
            fadeFrames = std::min (fadeFrames, n);

            // Using i + 1 makes the very last factor exactly 0: a fade of 4 frames multiplies by
            // about 0.85, 0.5, 0.15 and 0. An empty signal or fade leaves the loop unentered.
            for (int i = 0; i < fadeFrames; ++i)
                x[(size_t) (n - fadeFrames + i)] *= 0.5 * (1.0 + std::cos (juce::MathConstants<double>::pi * (i + 1) / fadeFrames));
        }

        /** Scales a signal so that its largest absolute value becomes `peak` (silence stays silence). */
        void normalise (std::vector<double>& x, double peak)
        {
            double largest = 0.0;

            for (auto v : x)
                largest = std::max (largest, std::abs (v));

            if (largest > 0.0)
                for (auto& v : x)
                    v *= peak / largest;
        }

        /** Amplitude response of the gentle tilts used for the distant microphones and the darker banks. */
        double tilt (double hz, double lowPassHz, double highPassHz)
        {
            // Each corner has the response of a one-pole filter: 0.707 at the corner itself, then
            // about 6 dB per octave beyond it. A corner of 0 Hz switches that side off.
            double gain = 1.0;

            if (lowPassHz > 0.0)
                gain /= std::sqrt (1.0 + (hz / lowPassHz) * (hz / lowPassHz));

            if (highPassHz > 0.0)
                gain *= (hz / highPassHz) / std::sqrt (1.0 + (hz / highPassHz) * (hz / highPassHz));

            return gain;
        }

        /** Adds decaying partials (recursive oscillators: one complex rotation per partial and frame). */
        struct Partial
        {
            // The amplitude is split in two: fastShare of it decays with the fast time, the rest
            // with the slow one. Both times are those in which a share falls to 1/e; the phase is
            // in radians.
            double frequency, amplitude, phase, fastDecaySeconds, slowDecaySeconds, fastShare;
        };

        // Adds to what `out` already holds, from startFrame to its end. The partials are taken in
        // groups of four, and each group stops on its own once it has died away.
        void addPartials (const std::vector<Partial>& partials, double sampleRate, int startFrame, int attackFrames,
                          double gain, std::vector<double>& out)
        {
            const int n = (int) out.size();
            constexpr int lanes = 4; // four independent oscillators per pass keep the processor's pipelines busy

            // The raised-cosine rise from 0 is the same for all partials, so it is worked out
            // once. With 72 frames it reaches 0.5 at frame 36.
            std::vector<double> attack ((size_t) std::max (0, attackFrames));
            for (int t = 0; t < attackFrames; ++t)
                attack[(size_t) t] = 0.5 * (1.0 - std::cos (juce::MathConstants<double>::pi * t / attackFrames));

            for (size_t first = 0; first < partials.size(); first += lanes)
            {
                double rotRe[lanes], rotIm[lanes], re[lanes], im[lanes], fastStep[lanes], slowStep[lanes], fast[lanes], slow[lanes];

                for (int l = 0; l < lanes; ++l)
                {
                    // The last group may be short: 10 partials leave two lanes over. Those copy
                    // the group's first partial to have valid numbers, and their zero envelopes
                    // keep them silent.
                    const bool used = first + (size_t) l < partials.size();
                    const auto& p = partials[used ? first + (size_t) l : first];
                    const double omega = twoPi * p.frequency / sampleRate;
                    rotRe[l] = std::cos (omega);
                    rotIm[l] = std::sin (omega);
                    re[l] = std::cos (p.phase);
                    im[l] = std::sin (p.phase);
                    // Multiplying by this once per frame gives 1/e after decay × sampleRate
                    // frames, which saves an exp() in the inner loop.
                    fastStep[l] = std::exp (-1.0 / (p.fastDecaySeconds * sampleRate));
                    slowStep[l] = std::exp (-1.0 / (p.slowDecaySeconds * sampleRate));
                    fast[l] = used ? p.fastShare * p.amplitude * gain : 0.0;
                    slow[l] = used ? (1.0 - p.fastShare) * p.amplitude * gain : 0.0;
                }

                for (int blockStart = startFrame; blockStart < n; blockStart += 256)
                {
                    // Envelopes only shrink, so once the loudest lane is 140 dB below the gain the
                    // rest of the group can be dropped. Testing every 256 frames keeps the check
                    // out of the inner loop.
                    double level = 0.0;
                    for (int l = 0; l < lanes; ++l)
                        level = std::max (level, fast[l] + slow[l]);

                    if (level < 1.0e-7 * gain)
                        break; // inaudible from here on

                    const int blockEnd = std::min (n, blockStart + 256);

                    for (int i = blockStart; i < blockEnd; ++i)
                    {
                        const int t = i - startFrame;
                        const double shape = t < attackFrames ? attack[(size_t) t] : 1.0;
                        double sum = 0.0;

                        for (int l = 0; l < lanes; ++l)
                        {
                            sum += (fast[l] + slow[l]) * im[l];
                            // The rotation needs the old re for both results, so the new one waits
                            // in nextRe until im is updated.
                            const double nextRe = re[l] * rotRe[l] - im[l] * rotIm[l];
                            im[l] = re[l] * rotIm[l] + im[l] * rotRe[l];
                            re[l] = nextRe;
                            fast[l] *= fastStep[l];
                            slow[l] *= slowStep[l];
                        }

                        out[(size_t) i] += shape * sum;
                    }
                }
            }
        }
    }

    // Each value is folded into the hash of those before it, so their order matters. The defaulted
    // zeros are hashed too: mixSeed (a, b) equals mixSeed (a, b, 0, 0).
    uint64_t mixSeed (uint64_t a, uint64_t b, uint64_t c, uint64_t d)
    {
        Noise n (a);
        uint64_t h = n.next();
        for (auto v : { b, c, d })
        {
            Noise m (h ^ (v + 0x632be59bd9b4e019ull));
            h = m.next();
        }
        return h;
    }

    // Twelve notes double the frequency: note 81 gives 880 Hz and note 60 about 261.6 Hz.
    double noteFrequency (int note)
    {
        return 440.0 * std::pow (2.0, (note - 69) / 12.0);
    }

    // The length halves every 30 notes: 8 s at note 21, 4 s at 51, 2 s at 81. The lower limit of
    // 1.5 s takes over from note 94.
    double naturalNoteSeconds (int note)
    {
        // low strings ring for many seconds, the top octave for a fraction of one
        return juce::jlimit (1.5, 8.0, 8.0 * std::pow (2.0, -(note - 21) / 30.0));
    }

    // Velocity 127 gives 0.25, 64 about 0.126 and 1 about 0.04. Values outside 1..127 are clamped,
    // so velocity 0 sounds like 1.
    double velocityPeak (int velocity)
    {
        // Recorded with headroom, as a real piano is: the loudest layer peaks at about -12 dBFS.
        return 0.04 + 0.21 * std::pow (juce::jlimit (1, 127, velocity) / 127.0, 1.3);
    }

    // Builds the note in mono: the partials first, then a hammer burst fitted to the tone's
    // energy, then the peak limit and the fade. Panning comes last, so the channels differ only in
    // gain.
    void renderPianoNote (const PianoNote& spec, juce::AudioBuffer<float>& out)
    {
        const int frames = out.getNumSamples();
        const double sr = spec.sampleRate;
        const double v = juce::jlimit (1, 127, spec.velocity) / 127.0;
        const double f0 = noteFrequency (spec.note);
        const double inharmonicity = 1.0e-4 * std::pow (2.0, (spec.note - 60) / 16.0);
        // The partials fall off as k^-slope. At velocity 127 with no added brightness the slope is
        // 0.9 and the second partial has about 0.54 of the first; near velocity 1 it is 2.09 and
        // about 0.23.
        const double slope = 2.1 - 1.2 * v + spec.brightness;
        // At 48 kHz the 15 kHz limit applies; at 32 kHz it is 14.4 kHz, which keeps the partials
        // below half the sample rate.
        const double topHz = std::min (0.45 * sr, 15000.0);
        // The fundamental's slow decay before its own frequency loss: 3.2 s at note 21, halved
        // every 24 notes, so 0.8 s at note 69.
        const double slowBase = 3.2 * std::pow (2.0, -(spec.note - 21) / 24.0) * spec.decayScale;

        Noise noise (spec.seed);
        std::vector<Partial> partials;
        double amplitudeSum = 0.0;

        for (int k = 1; k <= 48; ++k)
        {
            // stiff-string partials: the fundamental stays exact, the upper ones run slightly sharp
            const double f = k * f0 * std::sqrt (1.0 + inharmonicity * (k * k - 1));
            // Frequencies rise with k, so no later partial could fit either. A fundamental above
            // the limit leaves the list empty and the note is hammer only.
            if (f >= topHz)
                break;

            // The fundamental keeps its exact level and takes no draw here; the others vary by up
            // to 6 %.
            const double jitter = k == 1 ? 1.0 : 1.0 + 0.06 * noise.bipolar();
            const double a = std::pow ((double) k, -slope) * jitter * tilt (f, spec.lowPassHz, spec.highPassHz);
            // Higher partials die sooner, both by their number and by their frequency: at 4 kHz
            // the second factor alone halves the time.
            const double slow = slowBase / ((1.0 + 0.1 * (k - 1)) * (1.0 + f / 4000.0));
            partials.push_back ({ f, a, twoPi * noise.unipolar(), 0.12 * slow, slow, 0.55 });
            // Partials can at worst all peak together, so dividing by this sum later bounds the
            // tone whatever the phases are.
            amplitudeSum += a;
        }

        // Shares of the peak: the tone part never exceeds toneShare, the hammer starts at hammerShare.
        constexpr double toneShare = 0.8, hammerShareMax = 0.35;
        // At full hammerScale the share runs from about 0.14 for the softest notes to 0.35 at
        // velocity 127.
        const double hammerShare = hammerShareMax * juce::jlimit (0.0, 1.0, spec.hammerScale) * (0.4 + 0.6 * v);
        const double bound = velocityPeak (spec.velocity) * spec.level;
        // Dividing by the largest possible hammer share, not the actual one, keeps the tone's
        // level independent of hammerScale.
        const double scale = bound / (toneShare + hammerShareMax);

        std::vector<double> mono ((size_t) frames, 0.0);
        const int start = std::min (spec.leadInFrames, frames);

        if (amplitudeSum > 0.0)
            addPartials (partials, sr, start, (int) (sr * 0.0015), scale * toneShare / amplitudeSum, mono);

        // The hammer: a burst of noise at full strength from its first frame.
        const double hammerDecay = 0.0015 * sr;
        // Twelve decay times are 18 ms; by then the burst is down to about 6 millionths, so
        // cutting it there is inaudible.
        const int hammerEnd = std::min (frames, start + (int) (hammerDecay * 12));
        std::vector<double> hammer ((size_t) std::max (0, hammerEnd - start));
        // The hammer has its own seed, so its noise does not depend on how many partials took
        // draws above.
        Noise hammerNoise (mixSeed (spec.seed, 0x4a11));
        for (size_t i = 0; i < hammer.size(); ++i)
            hammer[i] = hammerNoise.bipolar() * std::exp (-(double) i / hammerDecay);

        // Its first 8 frames carry at least 5 % of the loudest 1 ms window's energy, so an onset search
        // (1 ms windows every 8 frames, 1 % of the loudest) lands on the same frame for every velocity,
        // bank and microphone: the microphones' delays can be measured exactly.
        const int window = std::max (8, (int) (sr * 0.001));
        double firstEnergy = 0.0;
        for (size_t i = 0; i < std::min<size_t> (8, hammer.size()); ++i)
            firstEnergy += hammer[i] * hammer[i];

        // The starting level only; the passes below can raise it. Even hammerScale 0 ends with
        // some hammer when there is a tone, because the onset must stay detectable.
        double hammerLevel = scale * hammerShare;
        const int searchEnd = std::min (frames, start + (int) (0.2 * sr));

        // A louder hammer can also raise the loudest window, so one correction may fall short and
        // the test is repeated. A firstEnergy of 0 skips the loop, which would otherwise divide by
        // it.
        for (int pass = 0; pass < 4 && firstEnergy > 0.0; ++pass)
        {
            double loudest = 0.0;
            // Starts one window before the strike, so windows that only partly cover the onset are
            // measured too.
            for (int k = std::max (0, start - window); k + window <= searchEnd; k += 8)
            {
                double e = 0.0;
                for (int i = k; i < k + window; ++i)
                {
                    // The hammer is added on the fly here, leaving `mono` as pure tone until the
                    // level is settled.
                    const auto h = i >= start && i < hammerEnd ? hammerLevel * hammer[(size_t) (i - start)] : 0.0;
                    e += (mono[(size_t) i] + h) * (mono[(size_t) i] + h);
                }
                loudest = std::max (loudest, e);
            }

            if (hammerLevel * hammerLevel * firstEnergy >= 0.05 * loudest)
                break;

            // Aims at 6 % where the test asks for 5 %, so the loudest window may grow by a fifth
            // and the next pass still succeeds.
            hammerLevel = std::sqrt (0.06 * loudest / firstEnergy);
        }

        for (int i = start; i < hammerEnd; ++i)
            mono[(size_t) i] += hammerLevel * hammer[(size_t) (i - start)];

        // Keep the promised peak; the factor does not depend on the level, so banks that differ only in
        // level (sustain pedal) stay exact multiples of each other.
        double peak = 0.0;
        for (auto x : mono)
            peak = std::max (peak, std::abs (x));
        // Raising the hammer can break the bound set up by `scale`. Tone and hammer shrink by the
        // same factor, so the onset's share of the energy is kept.
        if (peak > bound)
            for (auto& x : mono)
                x *= bound / peak;

        // 80 ms, or a quarter of a short buffer. The fade only lowers samples, so the peak limit
        // still holds.
        fadeOutEnd (mono, std::min (frames / 4, (int) (0.08 * sr)));
        spread (mono, spec.pan, out);
    }

    // Up to eight exact harmonics and a thump, both starting after the lead-in. Their shares of
    // 0.6 and 0.4 add up to `scale`, so the sum needs no peak correction.
    void renderRelease (const PianoNote& spec, juce::AudioBuffer<float>& out)
    {
        const int frames = out.getNumSamples();
        const double sr = spec.sampleRate;
        const double v = juce::jlimit (1, 127, spec.velocity) / 127.0;
        const double f0 = noteFrequency (spec.note);
        const int start = std::min (spec.leadInFrames, frames);
        const double scale = 0.3 * velocityPeak (spec.velocity) * spec.level;

        Noise noise (spec.seed);
        std::vector<Partial> partials;
        double amplitudeSum = 0.0;

        for (int k = 1; k <= 8 && k * f0 < 0.45 * sr; ++k)
        {
            const double a = std::pow ((double) k, -(1.8 - 0.6 * v + spec.brightness)) * tilt (k * f0, spec.lowPassHz, spec.highPassHz);
            // Half of each partial is gone within a few times 20 ms; the other half lasts longer,
            // 90 ms to 1/e, stretched by decayScale.
            partials.push_back ({ k * f0, a, twoPi * noise.unipolar(), 0.02, 0.09 * spec.decayScale, 0.5 });
            amplitudeSum += a;
        }

        std::vector<double> mono ((size_t) frames, 0.0);
        // The small floor avoids a division by zero when no partial fits below 0.45 of the sample
        // rate; the thump then sounds alone.
        addPartials (partials, sr, start, (int) (sr * 0.002), 0.6 * scale / std::max (amplitudeSum, 1.0e-9), mono);

        // the damper's felt landing on the strings: a low, quickly damped thump
        const double thumpHz = 70.0 + 0.3 * f0;
        for (int i = start; i < frames; ++i)
        {
            const double t = (i - start) / sr;
            // The linear 3 ms rise starts from 0, so the thump enters without a click.
            const double env = std::exp (-t / 0.025) * std::min (1.0, t / 0.003);
            mono[(size_t) i] += 0.4 * scale * env * (0.7 * std::sin (twoPi * thumpHz * t) + 0.3 * noise.bipolar());
        }

        fadeOutEnd (mono, std::min (frames / 4, (int) (0.05 * sr)));
        spread (mono, spec.pan, out);
    }

    // Noise through a resonator plus a lower sine, shaped by one envelope. It is normalised after
    // the fade, so `level` is the peak of what is finally written.
    void renderKnock (uint64_t seed, double sampleRate, double centreHz, double decaySeconds, double level,
                      juce::AudioBuffer<float>& out)
    {
        const int frames = out.getNumSamples();
        Noise noise (seed);
        std::vector<double> mono ((size_t) frames, 0.0);

        // two-pole resonator around the centre frequency, driven by noise
        const double r = std::exp (-twoPi * (centreHz * 0.5) / sampleRate);
        // The poles lie at radius r, below 1 for a positive centre frequency, so the ringing dies
        // out. At 1 kHz and 48 kHz r is about 0.937.
        const double c1 = 2.0 * r * std::cos (twoPi * centreHz / sampleRate), c2 = -r * r;
        double y1 = 0.0, y2 = 0.0;
        const double bodyHz = centreHz / 3.1;
        // Up to 16 silent frames before the knock, so its onset is not at the buffer's first
        // sample.
        const int lead = std::min (16, frames);

        for (int i = lead; i < frames; ++i)
        {
            const double t = (i - lead) / sampleRate;
            const double env = std::exp (-t / decaySeconds) * std::min (1.0, t / 0.0005);
            // The resonator runs on the unshaped noise and the envelope is applied only to its
            // output, so the filter state carries on undisturbed.
            const double y = noise.bipolar() + c1 * y1 + c2 * y2;
            y2 = y1;
            y1 = y;
            // 1 - r offsets the gain of the resonance. The sine has a decay of its own on top of
            // env, so it fades sooner than the noise, in two thirds of decaySeconds.
            mono[(size_t) i] = env * (y * (1.0 - r) + 0.5 * std::sin (twoPi * bodyHz * t) * std::exp (-t / (2.0 * decaySeconds)));
        }

        fadeOutEnd (mono, std::min (frames / 4, (int) (0.01 * sampleRate)));
        normalise (mono, level);
        spread (mono, 0.5, out);
    }

    // A sine at the reference pitch, its octave at a quarter of the level and noise low-passed at
    // 400 Hz share one envelope: a 5 ms rise and a 120 ms decay. It starts at frame 0, with no
    // lead-in.
    void renderFelt (uint64_t seed, double sampleRate, int referenceNote, double level, juce::AudioBuffer<float>& out)
    {
        const int frames = out.getNumSamples();
        Noise noise (seed);
        std::vector<double> mono ((size_t) frames, 0.0);
        const double f = noteFrequency (referenceNote);
        double lp = 0.0;
        const double lpCoeff = 1.0 - std::exp (-twoPi * 400.0 / sampleRate);

        for (int i = 0; i < frames; ++i)
        {
            const double t = i / sampleRate;
            const double env = std::min (1.0, t / 0.005) * std::exp (-t / 0.12);
            lp += lpCoeff * (noise.bipolar() - lp);
            mono[(size_t) i] = env * (std::sin (twoPi * f * t) + 0.25 * std::sin (twoPi * 2.0 * f * t) + 1.5 * lp);
        }

        fadeOutEnd (mono, std::min (frames / 4, (int) (0.02 * sampleRate)));
        normalise (mono, level);
        spread (mono, 0.5, out);
    }

    // The channels draw one after another from the same generator, so each gets different noise,
    // and each is normalised on its own.
    void renderRustle (uint64_t seed, double sampleRate, double cutoffHz, double level, juce::AudioBuffer<float>& out)
    {
        const int frames = out.getNumSamples();
        const int overlap = std::min (frames / 4, (int) (0.25 * sampleRate));
        Noise noise (seed);
        const double coeff = 1.0 - std::exp (-twoPi * cutoffHz / sampleRate);

        for (int c = 0; c < out.getNumChannels(); ++c)
        {
            // the loop's end is faded into its start, so playing it round and round has no seam
            std::vector<double> x ((size_t) (frames + overlap), 0.0);
            // Two one-pole low-passes in series, which fall off at about 12 dB per octave above
            // the cutoff.
            double a = 0.0, b = 0.0;

            for (auto& s : x)
            {
                a += coeff * (noise.bipolar() - a);
                b += coeff * (a - b);
                s = b;
            }

            const double cycles1 = 3.0, cycles2 = 7.0; // whole cycles over the loop: the swell repeats seamlessly
            std::vector<double> loop ((size_t) frames);

            for (int i = 0; i < frames; ++i)
            {
                double s = x[(size_t) i];
                if (i < overlap)
                {
                    const double w = (double) i / overlap;
                    // At i = 0 this is x[frames], the sample that follows the loop's last one,
                    // x[frames - 1]; over the overlap it moves back to the start of x.
                    s = s * w + x[(size_t) (frames + i)] * (1.0 - w);
                }
                const double phase = (double) i / frames;
                // The swell stays between 0.2 and 1. Adding c shifts the faster part by one radian
                // per channel, so the channels do not swell in step.
                loop[(size_t) i] = s * (0.6 + 0.25 * std::sin (twoPi * cycles1 * phase) + 0.15 * std::sin (twoPi * cycles2 * phase + c));
            }

            normalise (loop, level);
            auto* dest = out.getWritePointer (c);
            for (int i = 0; i < frames; ++i)
                dest[i] = (float) loop[(size_t) i];
        }
    }

    // Each sample encodes its own frame, channel and tag, so a reader can tell which frame it was
    // given. It is written without gain or fade, since either would destroy the code; frame
    // numbers repeat after 1048576.
    void renderFrameIndex (int tag, juce::AudioBuffer<float>& out)
    {
        for (int c = 0; c < out.getNumChannels(); ++c)
        {
            auto* dest = out.getWritePointer (c);
            for (int i = 0; i < out.getNumSamples(); ++i)
                dest[i] = frameIndexValue (i, c, tag);
        }
    }

    void renderBandNoise (uint64_t seed, double sampleRate, double lowHz, double highHz, double rmsLevel,
                          juce::AudioBuffer<float>& out)
    {
        // A windowed-sinc band-pass: flat in the band and steep at its edges, so that the level a
        // player reads hardly depends on how it interpolates.
        constexpr int half = 127;
        std::vector<double> kernel (2 * half + 1);
        // Band edges as fractions of the sample rate; the upper one is kept just under one half,
        // the highest frequency that can be represented.
        const double fl = lowHz / sampleRate, fh = std::min (highHz, 0.49 * sampleRate) / sampleRate;

        for (int n = -half; n <= half; ++n)
        {
            // At n = 0 the quotient would be 0 / 0; its limit is 2f.
            const auto sinc = [n] (double f) { return n == 0 ? 2.0 * f : std::sin (twoPi * f * n) / (juce::MathConstants<double>::pi * n); };
            const double x = (double) (n + half) / (2 * half);
            const double blackman = 0.42 - 0.5 * std::cos (twoPi * x) + 0.08 * std::cos (2.0 * twoPi * x);
            // The difference of two low-passes leaves the band between them. The Blackman window
            // tapers the cut ends of the kernel to about 0, which keeps ripple out of the
            // response.
            kernel[(size_t) (n + half)] = (sinc (fh) - sinc (fl)) * blackman;
        }

        const int frames = out.getNumSamples();
        constexpr double clipAt = 4.5;

        for (int c = 0; c < out.getNumChannels(); ++c)
        {
            // A seed per channel makes each channel's noise independent of how many channels or
            // frames are rendered.
            Noise noise (mixSeed (seed, 0xba4d, (uint64_t) c));
            // The 254 extra samples give every output frame a full kernel, so the noise has its
            // full level from frame 0 on.
            std::vector<double> white ((size_t) (frames + 2 * half));

            for (auto& w : white)
                w = noise.bipolar();

            std::vector<double> x ((size_t) frames);
            double sum = 0.0;

            for (int i = 0; i < frames; ++i)
            {
                double acc = 0.0;

                for (size_t k = 0; k < kernel.size(); ++k)
                    acc += kernel[k] * white[(size_t) i + k];

                x[(size_t) i] = acc;
                sum += acc * acc;
            }

            // Brings the measured RMS to 1. The floors keep an empty buffer or a silent band from
            // dividing by zero.
            const double unit = 1.0 / std::sqrt (std::max (1e-30, sum / std::max (1, frames)));
            auto* dest = out.getWritePointer (c);

            // In units of the RMS level, 1 comes out as about 0.98 and 4.5 as about 3.43, and
            // nothing exceeds 4.5. The clipping therefore costs a little of the level.
            for (int i = 0; i < frames; ++i)
                dest[i] = (float) (rmsLevel * clipAt * std::tanh (x[(size_t) i] * unit / clipAt));
        }
    }

    void renderCrackle (uint64_t seed, double sampleRate, double rmsLevel, juce::AudioBuffer<float>& out)
    {
        // The bed must come first: it overwrites the buffer, while the clicks below are added to
        // it.
        renderBandNoise (seed, sampleRate, 200.0, 6000.0, rmsLevel * 0.5, out);
        Noise noise (mixSeed (seed, 0xc7ac));
        const int frames = out.getNumSamples();
        const int clickFrames = std::max (1, (int) (0.0005 * sampleRate));

        for (int i = 0; i < frames; ++i)
        {
            // A chance per frame, 1 in 2400 at 48 kHz, so the rate of clicks is the same at every
            // sample rate.
            if (noise.unipolar() > 20.0 / sampleRate) // about 20 clicks a second
                continue;

            // Between 2 and 8 times rmsLevel, with either sign equally likely.
            const double size = rmsLevel * (2.0 + 6.0 * noise.unipolar()) * (noise.bipolar() < 0.0 ? -1.0 : 1.0);

            // Every channel gets the same click. It fades to about 2 % over half a millisecond and
            // is cut off at the buffer's end; clicks that overlap add up.
            for (int c = 0; c < out.getNumChannels(); ++c)
                for (int k = 0; k < clickFrames && i + k < frames; ++k)
                    out.getWritePointer (c)[i + k] += (float) (size * std::exp (-4.0 * k / clickFrames));
        }
    }

    void renderSine (double sampleRate, double frequency, double peak, juce::AudioBuffer<float>& out)
    {
        for (int c = 0; c < out.getNumChannels(); ++c)
        {
            auto* dest = out.getWritePointer (c);

            // The phase comes from the frame number instead of a running sum, so rounding errors
            // do not build up over a long file.
            for (int i = 0; i < out.getNumSamples(); ++i)
                dest[i] = (float) (peak * std::sin (twoPi * frequency * i / sampleRate));
        }
    }

    void renderPadTone (uint64_t seed, double sampleRate, double frequency, double peak, PadVoice voice,
                        juce::AudioBuffer<float>& out)
    {
        Noise noise (seed);
        const bool strings = voice == PadVoice::strings;
        const int partials = strings ? 6 : 4;
        const double softLevels[] = { 1.0, 0.5, 0.25, 0.12 };
        constexpr double vibratoHz = 5.0, vibratoDepth = 0.003; // strings: a fraction of the frequency
        // The vibrato is shared by all partials and channels, so it is tabled once; for the soft
        // voice the table is empty and is not read.
        std::vector<double> x ((size_t) out.getNumSamples()), vibrato (strings ? x.size() : 0);

        for (size_t i = 0; i < vibrato.size(); ++i)
            vibrato[i] = std::sin (twoPi * vibratoHz * (double) i / sampleRate);

        for (int c = 0; c < out.getNumChannels(); ++c)
        {
            // x is reused for each channel and the partials are added to it, so it has to start
            // from zero.
            std::fill (x.begin(), x.end(), 0.0);

            for (int k = 0; k < partials; ++k)
            {
                // Detuned by up to 0.2 %, drawn anew for every partial and channel, which makes
                // the channels differ.
                const double f = frequency * (k + 1) * (1.0 + 0.002 * noise.bipolar());
                const double phase = twoPi * noise.unipolar();
                const double beat = 0.1 + 0.2 * noise.unipolar();

                // Tested only after the three draws, so leaving out a partial does not shift the
                // random values of those that follow.
                if (f >= 0.45 * sampleRate)
                    continue;

                const double level = strings ? 1.0 / (k + 1) : softLevels[k];
                // A phase swing of depth × f / rate bends the pitch by depth × f: at 440 Hz that
                // is 0.264 radians and 1.32 Hz either way.
                const double swing = vibratoDepth * f / vibratoHz; // the vibrato's phase swing

                for (size_t i = 0; i < x.size(); ++i)
                {
                    const double t = (double) i / sampleRate;
                    const double bend = strings ? swing * vibrato[i] : 0.0;
                    // The slow beat moves each partial between half and full level at its own rate
                    // of 0.1 to 0.3 Hz.
                    x[i] += level * (0.75 + 0.25 * std::sin (twoPi * beat * t)) * std::sin (twoPi * f * t + phase + bend);
                }
            }

            // Each channel is scaled to the same peak, whatever its random phases added up to.
            normalise (x, peak);
            auto* dest = out.getWritePointer (c);

            for (size_t i = 0; i < x.size(); ++i)
                dest[i] = (float) x[i];
        }
    }
}
