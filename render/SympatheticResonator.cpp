#include "render/SympatheticResonator.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
    constexpr double referenceRate = 44100.0;
    constexpr float pedalThreshold = 0.3f; // a sustain pedal above this opens every damper
    constexpr double silenceSeconds = 3.0;
    constexpr int64_t silenceFallbackSamples = 144000; // for a rate that is not positive
    constexpr float excitationGain = 0.03f;
    constexpr float softClip = 0.3f;
    constexpr float flushBelow = 1e-15f;
    constexpr float partialDamping = 1.5f;   // times the fundamental's loop damping
    constexpr float partialFeedback = 0.98f; // times the fundamental's loop feedback
    constexpr float octaveDamping = 0.3f;
    constexpr float octaveOutput = 0.1f;
    constexpr float bodyGain = 0.3f;
    constexpr float outputGain = 0.5f;
    constexpr double dcBlockerHz = 20.0;
    constexpr int stringGroup = 4;                // strings without partials run this many side by side
    constexpr double maxAllPassCoefficient = 0.9; // keeps the fraction's all-pass well inside stability

    // Partials 2 to 5: their gains (1 / n^2) in the excitation and in the output
    constexpr std::array<float, SympatheticResonator::numPartials> partialGains { 0.25f, 1.0f / 9.0f, 0.0625f, 0.04f };

    struct BandDesign
    {
        float hz, damping, gain;
    };

    // clang-format off
    constexpr std::array<BandDesign, SympatheticResonator::numBands> bandDesigns { {
        { 120.0f, 0.25f, 0.08f },   { 250.0f, 0.33333334f, 0.06f },  { 450.0f, 0.2f, 0.04f },
        { 800.0f, 0.16666667f, 0.03f }, { 1200.0f, 0.25f, 0.02f }, { 2000.0f, 0.33333334f, 0.015f },
        { 3500.0f, 0.2f, 0.01f },   { 6000.0f, 0.33333334f, 0.008f } } };
    // clang-format on

    /** A ring length: the rounded period, at least 1 (a result below 2 becomes 1). */
    int ringLength (double samples) noexcept
    {
        const auto rounded = std::round (samples);
        return rounded < 2.0 || ! std::isfinite (rounded) ? 1 : (int) std::min (rounded, 1.0e7);
    }

    /** The delay, in samples, that the loop's damping low-pass and DC blocker add at `omega`
        (radians per sample): minus their phase over the frequency. */
    double loopFilterDelay (double c, double R, double omega) noexcept
    {
        const auto z1 = std::polar (1.0, -omega);
        const auto lowPass = (1.0 - c) / (1.0 - c * z1);
        const auto dcBlocker = (1.0 - z1) / (1.0 - R * z1);
        return -std::arg (lowPass * dcBlocker) / omega;
    }

    double keyFrequency (int key) noexcept
    {
        return 440.0 * std::pow (2.0, (key - 48) / 12.0);
    }

    float flush (float v) noexcept
    {
        return std::abs (v) < flushBelow ? 0.0f : v;
    }
}

void SympatheticResonator::Ring::resize (int length)
{
    data.assign ((size_t) length, 0.0f);
    index = 0;
    lowPass = 0.0f;
}

void SympatheticResonator::Ring::clear() noexcept
{
    std::fill (data.begin(), data.end(), 0.0f);
    index = 0;
    lowPass = 0.0f;
}

SympatheticResonator::SympatheticResonator()
{
    for (int k = 0; k < numKeys; ++k)
    {
        const double angle = k / 87.0 * juce::MathConstants<double>::halfPi;
        panLeft[(size_t) k] = (float) std::cos (angle);
        panRight[(size_t) k] = (float) std::sin (angle);
    }
}

void SympatheticResonator::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const double fs = sampleRate;

    for (int k = 0; k < numKeys; ++k)
    {
        auto& s = strings[(size_t) k];
        const double f = keyFrequency (k);
        const int note = k + firstNote;
        const double b = note < 48 ? 0.997 : (note < 84 ? 0.995 : 0.99);

        s.c = 0.15f + 0.25f * (float) note / 127.0f;
        s.g = (float) std::pow (b, fs / referenceRate);
        s.R = (float) (1.0 - juce::MathConstants<double>::twoPi * dcBlockerHz / fs);
        s.dcPrevious = s.dcOut = 0.0f;
        tuneLoop (s, f, fs);

        const double B = std::pow (k / 87.0, 2.0) * 0.005 + 0.0001;

        for (int p = 0; p < numPartials; ++p)
        {
            const double n = p + 2;
            s.partials[(size_t) p].resize (ringLength (fs / (n * f * std::sqrt (1.0 + n * n * B))));
        }

        if (k >= firstOctaveKey)
        {
            auto& ring = octaves[(size_t) (k - firstOctaveKey)].ring;

            // An octave above what the rate can carry keeps the ring it had.
            if (TptFilter::maxCornerRatio * fs > 2.0 * f)
                ring.resize (ringLength (fs / (2.0 * f)));
            else
                ring.clear();
        }
    }

    for (int i = 0; i < numBands; ++i)
    {
        const auto& design = bandDesigns[(size_t) i];
        const float hz = std::min (design.hz, (float) (TptFilter::maxCornerRatio * fs));
        bandCoefficients[(size_t) i].setFromG (std::tan (juce::MathConstants<float>::pi * hz / (float) fs), design.damping);
        bands[(size_t) i].clear();
    }

    damperOpen.fill (false);
    silentSamples = 0;
}

void SympatheticResonator::tuneLoop (ResonatorString& s, double hz, double fs)
{
    // The ring holds the whole samples of what the period leaves once the filters have taken
    // their share; the all-pass adds the rest (between half a sample and one and a half, where
    // it stays flat and stable), its coefficient exact at the string's own frequency.
    const double omega = juce::MathConstants<double>::twoPi * hz / fs;
    const double loop = fs / hz - loopFilterDelay ((double) s.c, (double) s.R, omega);
    const int length = std::isfinite (loop) ? (int) std::clamp (std::floor (loop - 0.5), 1.0, 1.0e7) : 1;
    const double rest = loop - length;
    const double a = std::sin ((1.0 - rest) * omega * 0.5) / std::sin ((1.0 + rest) * omega * 0.5);

    s.fundamental.resize (length);
    s.fraction = std::isfinite (a) ? (float) std::clamp (a, -maxAllPassCoefficient, maxAllPassCoefficient) : 0.0f;
    s.fractionIn = s.fractionOut = 0.0f;
}

void SympatheticResonator::clearKey (int key) noexcept
{
    auto& s = strings[(size_t) key];
    s.fundamental.clear();
    s.dcPrevious = s.dcOut = 0.0f;
    s.fractionIn = s.fractionOut = 0.0f;

    for (auto& partial : s.partials)
        partial.clear();

    if (key >= firstOctaveKey)
        octaves[(size_t) (key - firstOctaveKey)].ring.clear();
}

SympatheticResonator::KeyEnergy SympatheticResonator::getEnergy (int key) const noexcept
{
    const auto energy = [] (const Ring& ring) {
        double sum = 0.0;

        for (const float v : ring.data)
            sum += (double) v * v;

        return sum;
    };

    const auto& s = strings[(size_t) key];
    KeyEnergy result;
    result.fundamental = energy (s.fundamental);

    for (const auto& partial : s.partials)
        result.partials += energy (partial);

    if (key >= firstOctaveKey)
        result.octave = energy (octaves[(size_t) (key - firstOctaveKey)].ring);

    return result;
}

void SympatheticResonator::applyDampers (const ColourInputs& inputs) noexcept
{
    if (inputs.sustain > pedalThreshold)
    {
        damperOpen.fill (true);
        return;
    }

    for (int k = 0; k < numKeys; ++k)
    {
        const bool held = inputs.heldKeys[(size_t) (k + firstNote)];

        if (damperOpen[(size_t) k] && ! held)
            clearKey (k);

        damperOpen[(size_t) k] = held;
    }
}

bool SympatheticResonator::passesSilenceGate (const juce::AudioBuffer<float>& buffer, int numChannels) noexcept
{
    const int n = buffer.getNumSamples();

    for (int c = 0; c < numChannels; ++c)
    {
        const float* data = buffer.getReadPointer (c);

        // NaN is not equal to 0, so it counts as sound.
        for (int i = 0; i < n; ++i)
        {
            if (data[i] != 0.0f)
            {
                silentSamples = 0;
                return true;
            }
        }
    }

    const auto limit = sampleRate > 0.0 ? (int64_t) (silenceSeconds * sampleRate) : silenceFallbackSamples;

    if (silentSamples < limit)
    {
        silentSamples += n;
        return true;
    }

    return false;
}

template <int G, bool withPartials>
void SympatheticResonator::runStrings (const int* keys, const float* e, int n, float* left, float* right) noexcept
{
    constexpr int P = withPartials ? numPartials : 0;
    ResonatorString* s[(size_t) G];
    float* ring[(size_t) G];
    int length[(size_t) G], index[(size_t) G];
    float lp[(size_t) G], y[(size_t) G], previous[(size_t) G], c[(size_t) G], g[(size_t) G], R[(size_t) G], pl[(size_t) G], pr[(size_t) G];
    float a[(size_t) G], apIn[(size_t) G], apOut[(size_t) G];
    float* pRing[(size_t) G][(size_t) numPartials] {};
    int pLength[(size_t) G][(size_t) numPartials] {}, pIndex[(size_t) G][(size_t) numPartials] {};
    float pLow[(size_t) G][(size_t) numPartials] {}, cp[(size_t) G] {}, gp[(size_t) G] {};

    for (int j = 0; j < G; ++j)
    {
        const auto k = (size_t) keys[j];
        s[j] = &strings[k];
        ring[j] = s[j]->fundamental.data.data();
        length[j] = (int) s[j]->fundamental.data.size();
        index[j] = s[j]->fundamental.index;
        lp[j] = s[j]->fundamental.lowPass;
        y[j] = s[j]->dcOut;
        previous[j] = s[j]->dcPrevious;
        c[j] = s[j]->c;
        g[j] = s[j]->g;
        R[j] = s[j]->R;
        a[j] = s[j]->fraction;
        apIn[j] = s[j]->fractionIn;
        apOut[j] = s[j]->fractionOut;
        pl[j] = panLeft[k];
        pr[j] = panRight[k];
        cp[j] = partialDamping * c[j];
        gp[j] = partialFeedback * g[j];

        for (int p = 0; p < P; ++p)
        {
            auto& partial = s[j]->partials[(size_t) p];
            pRing[j][p] = partial.data.data();
            pLength[j][p] = (int) partial.data.size();
            pIndex[j][p] = partial.index;
            pLow[j][p] = partial.lowPass;
        }
    }

    for (int t = 0; t < n; ++t)
    {
        float out[(size_t) G];

        for (int j = 0; j < G; ++j)
        {
            const float d0 = ring[j][index[j]];
            const float late = a[j] * (d0 - apOut[j]) + apIn[j]; // the fraction's all-pass
            apIn[j] = d0;
            apOut[j] = late;
            lp[j] = flush (late + (lp[j] - late) * c[j]);
            const float fb = lp[j] * g[j];
            y[j] = R[j] * y[j] + fb - previous[j];
            previous[j] = fb;
            ring[j][index[j]] = y[j] / (std::abs (y[j]) * softClip + 1.0f) + e[t];

            if (++index[j] == length[j])
                index[j] = 0;

            out[j] = d0;

            for (int p = 0; p < P; ++p)
            {
                const float gain = partialGains[(size_t) p];
                const float dn = pRing[j][p][pIndex[j][p]];
                pLow[j][p] = flush (dn + (pLow[j][p] - dn) * cp[j]);
                pRing[j][p][pIndex[j][p]] = e[t] * gain + pLow[j][p] * gp[j];

                if (++pIndex[j][p] == pLength[j][p])
                    pIndex[j][p] = 0;

                out[j] += gain * dn;
            }
        }

        // In key order, as if each key were added on its own.
        float l = left[t], r = right[t];

        for (int j = 0; j < G; ++j)
        {
            l += out[j] * pl[j];
            r += out[j] * pr[j];
        }

        left[t] = l;
        right[t] = r;
    }

    for (int j = 0; j < G; ++j)
    {
        s[j]->fundamental.index = index[j];
        s[j]->fundamental.lowPass = lp[j];
        s[j]->dcOut = y[j];
        s[j]->dcPrevious = previous[j];
        s[j]->fractionIn = apIn[j];
        s[j]->fractionOut = apOut[j];

        for (int p = 0; p < P; ++p)
        {
            s[j]->partials[(size_t) p].index = pIndex[j][p];
            s[j]->partials[(size_t) p].lowPass = pLow[j][p];
        }
    }
}

void SympatheticResonator::runOctave (OctaveString& o, const float* e, int n, float pl, float pr, float* left,
                                      float* right) noexcept
{
    float* ring = o.ring.data.data();
    const int length = (int) o.ring.data.size();
    int i = o.ring.index;
    float lp = o.ring.lowPass;
    const float feedback = o.feedback;

    for (int t = 0; t < n; ++t)
    {
        const float d = ring[i];
        lp = d + (lp - d) * octaveDamping;
        ring[i] = lp * feedback + e[t];

        if (++i == length)
            i = 0;

        left[t] += d * octaveOutput * pl;
        right[t] += d * octaveOutput * pr;
    }

    o.ring.index = i;
    o.ring.lowPass = lp;
}

void SympatheticResonator::process (juce::AudioBuffer<float>& buffer, float amount, const ColourInputs& inputs) noexcept
{
    if (! (amount >= minimumAmount))
        return;

    const bool eco = ecoMode.load (std::memory_order_relaxed);
    const int numChannels = std::min (buffer.getNumChannels(), 2);
    const int numSamples = buffer.getNumSamples();

    if (numChannels == 0 || numSamples <= 0 || strings[0].fundamental.data.empty())
        return;

    applyDampers (inputs);

    if (! passesSilenceGate (buffer, numChannels))
        return;

    RingingKeys keys;

    if (! collectRingingKeys (inputs, eco, keys))
        return;

    float* left = buffer.getWritePointer (0);
    float* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;
    const float outScale = amount * outputGain;

    for (int start = 0; start < numSamples; start += chunkSize)
        processChunk (left + start, right != nullptr ? right + start : nullptr, std::min (chunkSize, numSamples - start),
                      keys, eco, outScale);
}

bool SympatheticResonator::collectRingingKeys (const ColourInputs& inputs, bool eco, RingingKeys& keys) const noexcept
{
    // The keys that ring, in ascending order, and the norm of their sum
    if (inputs.sustain > pedalThreshold)
    {
        for (int k = 0; k < numKeys; ++k)
            keys.active[(size_t) keys.numActive++] = k;

        keys.norm = pedalNorm;
    }
    else
    {
        for (int k = 0; k < numKeys; ++k)
            if (inputs.heldKeys[(size_t) (k + firstNote)])
                keys.active[(size_t) keys.numActive++] = k;

        if (keys.numActive == 0)
            return false;

        keys.norm = 1.0f / std::sqrt ((float) keys.numActive);
    }

    if (! eco)
        for (int a = 0; a < keys.numActive; ++a)
            if (const int k = keys.active[(size_t) a]; k >= firstOctaveKey && ! octaves[(size_t) (k - firstOctaveKey)].ring.data.empty())
                keys.octaveKeys[(size_t) keys.numOctaves++] = k;

    return true;
}

void SympatheticResonator::processChunk (float* left, float* right, int n, const RingingKeys& keys, bool eco,
                                         float outScale) noexcept
{
    float mono[chunkSize], excitation[chunkSize];
    float resLeft[chunkSize] {}, resRight[chunkSize] {}, octLeft[chunkSize] {}, octRight[chunkSize] {};

    for (int t = 0; t < n; ++t)
    {
        mono[t] = right != nullptr ? (left[t] + right[t]) * 0.5f : left[t];
        excitation[t] = excitationGain * mono[t];
    }

    runRingingStrings (keys, eco, excitation, n, resLeft, resRight);

    for (int o = 0; o < keys.numOctaves; ++o)
    {
        const auto k = (size_t) keys.octaveKeys[(size_t) o];
        runOctave (octaves[k - (size_t) firstOctaveKey], excitation, n, panLeft[k], panRight[k], octLeft, octRight);
    }

    const ChunkOutputs outputs { resLeft, resRight, octLeft, octRight, keys.norm, outScale };
    addSoundboard (mono, n, outputs, left, right);
}

void SympatheticResonator::runRingingStrings (const RingingKeys& keys, bool eco, const float* excitation, int n,
                                              float* resLeft, float* resRight) noexcept
{
    // Every string has its partial rings once prepared: the eco mode alone leaves them out.
    int a = 0;

    if (eco)
    {
        for (; a + stringGroup <= keys.numActive; a += stringGroup)
            runStrings<stringGroup, false> (&keys.active[(size_t) a], excitation, n, resLeft, resRight);

        for (; a < keys.numActive; ++a)
            runStrings<1, false> (&keys.active[(size_t) a], excitation, n, resLeft, resRight);
    }
    else
    {
        // With its partials a string has five recursions of its own to overlap: one at a time.
        for (; a < keys.numActive; ++a)
            runStrings<1, true> (&keys.active[(size_t) a], excitation, n, resLeft, resRight);
    }
}

void SympatheticResonator::addSoundboard (const float* mono, int n, const ChunkOutputs& outputs, float* left,
                                          float* right) noexcept
{
    // The soundboard: eight band-passes side by side, one lane each.
    float ic1[numBands], ic2[numBands], g[numBands], a1[numBands], ga1[numBands], gain[numBands];

    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        ic1[b] = bands[b].ic1;
        ic2[b] = bands[b].ic2;
        g[b] = bandCoefficients[b].g;
        a1[b] = bandCoefficients[b].a1;
        ga1[b] = bandCoefficients[b].ga1;
        gain[b] = bandDesigns[b].gain;
    }

    for (int t = 0; t < n; ++t)
    {
        const float m = mono[t];
        float weighted[numBands];

        for (size_t b = 0; b < (size_t) numBands; ++b)
        {
            const float bp = a1[b] * ic1[b] + ga1[b] * (m - ic2[b]);
            const float lp = ic2[b] + g[b] * bp;
            ic1[b] = 2.0f * bp - ic1[b];
            ic2[b] = 2.0f * lp - ic2[b];
            weighted[b] = gain[b] * bp;
        }

        float sum = 0.0f;

        for (size_t b = 0; b < (size_t) numBands; ++b)
            sum += weighted[b];

        // The strings' sum and the octave strings, with the soundboard, into the piano.
        const float body = bodyGain * sum;
        left[t] += (body + outputs.resLeft[t] * outputs.norm + outputs.octLeft[t]) * outputs.outScale;

        if (right != nullptr)
            right[t] += (body + outputs.resRight[t] * outputs.norm + outputs.octRight[t]) * outputs.outScale;
    }

    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        bands[b].ic1 = ic1[b];
        bands[b].ic2 = ic2[b];
    }
}
