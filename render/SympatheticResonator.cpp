#include "render/SympatheticResonator.h"
#include "render/VectorLanes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstring>

// The lanes' kernels are built twice: for every x86-64 processor and, picked at load time where
// the processor has them, with 256-bit vectors. Their vectors never cross a non-inlined call, so
// the vector ABI note does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
#define VELMO_LANE_CLONES VELMO_LANE_CLONES_FOR ("arch=x86-64-v3")
// The pan and the soundboard are built twice too, the wider copy with 256-bit vectors but no fused
// multiply-adds, so that they round alike on every processor.
#define VELMO_UNFUSED_CLONES VELMO_LANE_CLONES_FOR ("avx")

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
    constexpr double dcBlockerHz = 20.0;           // the loops' DC blocker corner, at most
    constexpr double dcBlockerShare = 0.01;        // of the string's fundamental, where a lower string's blocker sits
    constexpr float fundamentalBandDamping = 0.5f; // the band cut at the fundamental: k = 1 / Q
    constexpr double maxAllPassCoefficient = 0.9;  // keeps the fraction's all-pass well inside stability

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

    std::complex<double> dcBlockerResponse (double R, double omega) noexcept
    {
        const auto z1 = std::polar (1.0, -omega);
        return (1.0 - z1) / (1.0 - R * z1);
    }

    /** The band cut's response at `omega`: x less `cut` times the trapezoidal band-pass (whose
        gain at its centre is 1 / k, and its phase 0). */
    std::complex<double> bandCutResponse (const TptFilter::Coefficients& band, double cut, double omega) noexcept
    {
        const auto z1 = std::polar (1.0, -omega);
        const auto s = (1.0 - z1) / ((1.0 + z1) * (double) band.g);
        return 1.0 - cut * s / (s * s + (double) band.k * s + 1.0);
    }

    /** The delay, in samples, that the loop's damping low-pass, DC blocker and band cut add at
        `omega` (radians per sample): minus their phase over the frequency. */
    double loopFilterDelay (double c, double R, const TptFilter::Coefficients& band, double cut, double omega) noexcept
    {
        const auto z1 = std::polar (1.0, -omega);
        const auto lowPass = (1.0 - c) / (1.0 - c * z1);
        return -std::arg (lowPass * dcBlockerResponse (R, omega) * bandCutResponse (band, cut, omega)) / omega;
    }

    double keyFrequency (int key) noexcept
    {
        return 440.0 * std::pow (2.0, (key - 48) / 12.0);
    }

    // The strings' lanes, four to a vector (the width every x86-64 processor has).
    constexpr size_t vectorWidth = 8;
    constexpr size_t numVectors = (size_t) SympatheticResonator::lanes / vectorWidth;
    static_assert (SympatheticResonator::lanes % vectorWidth == 0);
    using Vector = float __attribute__ ((vector_size (vectorWidth * sizeof (float))));
    using Bits = uint32_t __attribute__ ((vector_size (vectorWidth * sizeof (float))));

    /** `v` in every lane (as it stands: a -0 stays -0). */
    Vector broadcast (float v) noexcept
    {
        const VectorLanes::Quad first { v };
        return __builtin_shufflevector (first, first, 0, 0, 0, 0, 0, 0, 0, 0);
    }
    Vector load (const float* p) noexcept
    {
        Vector v;
        std::memcpy (&v, p, sizeof (v));
        return v;
    }
    void store (float* p, Vector v) noexcept { std::memcpy (p, &v, sizeof (v)); }

    /** Sample `i` of each lane's ring. */
    Vector gather (float* const* lane, int i) noexcept
    {
        Vector v {};

        for (size_t q = 0; q < vectorWidth; ++q)
            v[q] = lane[q][i];

        return v;
    }

    Vector magnitude (Vector v) noexcept { return std::bit_cast<Vector> (std::bit_cast<Bits> (v) & 0x7fffffffu); }

    /** Lane by lane: 0 below flushBelow in magnitude, else `v`. */
    Vector flush (Vector v) noexcept
    {
        const auto small = std::bit_cast<Bits> (magnitude (v) < broadcast (flushBelow));
        return std::bit_cast<Vector> (std::bit_cast<Bits> (v) & ~small);
    }

    /** `v` where `mask` is all ones, 0 where it is 0 (not a product: a damped lane stays 0 under any input). */
    Vector keepIf (Vector v, Bits mask) noexcept { return std::bit_cast<Vector> (std::bit_cast<Bits> (v) & mask); }

    using LaneInts = std::array<int, SympatheticResonator::lanes>;

    // What a ring's sample costs to copy in and out, and a stretch of the lanes to set up, in
    // instructions about (SympatheticResonator::runRings).
    constexpr int copyCost = 6;
    constexpr int stretchCost = 45;

    /** How many samples, up to `limit`, every lane's ring runs before one of them wraps. */
    int wrapFreeSpan (const LaneInts& length, const LaneInts& index, int limit) noexcept
    {
        int span = limit;

        for (size_t j = 0; j < length.size(); ++j)
            span = std::min (span, length[j] - index[j]);

        return span;
    }

    void advance (const LaneInts& length, LaneInts& index, int span) noexcept
    {
        for (size_t j = 0; j < length.size(); ++j)
            index[j] = index[j] + span == length[j] ? 0 : index[j] + span;
    }

    float sumLanes (const std::array<float, SympatheticResonator::lanes>& v) noexcept
    {
        float sum = 0.0f;

        for (const float x : v)
            sum += x;

        return sum;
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
        s.dcPrevious = s.dcOut = 0.0f;
        s.bandState.clear();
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
    // A DC blocker leads the string's lowest harmonics by more the nearer its corner lies: with
    // the loop tuned at the fundamental, the harmonics above it would sit flat (a bass string's
    // by some 40 cents with the corner at 20 Hz). The blocker's corner sits far below the
    // fundamental instead, and what the 20 Hz blocker took from the fundamental a band cut
    // centred there takes, with no phase at its centre and little at the harmonics: the
    // fundamental decays as it did, and the harmonics stay in tune within a few cents.
    const double twoPi = juce::MathConstants<double>::twoPi;
    const double omega = twoPi * hz / fs;
    const double R = 1.0 - twoPi * std::min (dcBlockerHz, dcBlockerShare * hz) / fs;
    const double kept = std::abs (dcBlockerResponse (1.0 - twoPi * dcBlockerHz / fs, omega)) / std::abs (dcBlockerResponse (R, omega));
    s.R = (float) R;
    s.band.set (std::min (hz, TptFilter::maxCornerRatio * fs), fs, fundamentalBandDamping);
    // (Above its corner's square root a blocker gains a little: there the "cut" lifts.)
    s.cut = std::isfinite (kept) ? (float) std::clamp ((1.0 - kept) * fundamentalBandDamping, -0.5, 1.0) : 0.0f;
    s.bandState.clear();

    // The ring holds the whole samples of what the period leaves once the filters have taken
    // their share; the all-pass adds the rest (between half a sample and one and a half, where
    // it stays flat and stable), its coefficient exact at the string's own frequency.
    const double loop = fs / hz - loopFilterDelay ((double) s.c, R, s.band, (double) s.cut, omega);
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
    s.bandState.clear();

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

void SympatheticResonator::setLane (RingLanes& rings, int lane, Ring* ring) noexcept
{
    const bool live = ring != nullptr && ! ring->data.empty();
    rings.live[(size_t) lane] = live;
    rings.data[(size_t) lane] = live ? ring->data.data() : scratch.silentRing.data();
    rings.length[(size_t) lane] = live ? (int) ring->data.size() : chunkSize;
    rings.index[(size_t) lane] = live ? ring->index : 0;
}

// A vector kernel, left whole; SympatheticResonatorTest.TheBankMatchesOneKeyAtATime and the seeded renders pin it.
template <typename Step>
VELMO_LANE_INLINE void SympatheticResonator::runRings (RingLanes& rings, int n, Step&& step) noexcept
{
    // Laying the rings out along the chunk costs a copy of each ring in and out; running them in
    // place costs a stretch per wrap of any lane. The cheaper way runs.
    int longest = 1, wraps = 0, copied = 0;

    for (size_t j = 0; j < (size_t) lanes; ++j)
    {
        if (rings.live[j])
        {
            longest = std::max (longest, rings.length[j]);
            wraps += n / rings.length[j] + 1;
            copied += rings.length[j];
        }
    }

    if (longest > chunkSize || copied * copyCost >= wraps * stretchCost)
    {
        // Long rings, read and written in place, in stretches where no lane wraps.
        for (int t = 0; t < n;)
        {
            const int span = wrapFreeSpan (rings.length, rings.index, n - t);
            float* p[lanes];

            for (size_t j = 0; j < (size_t) lanes; ++j)
                p[j] = rings.data[j] + rings.index[j];

            for (int i = 0; i < span; ++i, ++t)
            {
                for (size_t v = 0; v < numVectors; ++v)
                {
                    float** lane = p + v * vectorWidth;
                    Vector w = gather (lane, i);
                    step (t, v, w);

                    for (size_t q = 0; q < vectorWidth; ++q)
                        lane[q][i] = w[q];
                }
            }

            advance (rings.length, rings.index, span);
        }

        return;
    }

    // Short rings (the upper strings, the partials and the octaves, which wrap every few samples)
    // are laid out along the chunk, a row of lanes per sample: the lanes write row `longest` + t
    // at sample t (one store), and each lane reads its ring's length of rows back. Before the
    // chunk each lane's ring fills the rows just before the first it writes, oldest first; after
    // it the ring takes back its last rows, oldest first, from its start. A lane without a key
    // runs zeros from the silent ring as long as the longest ring (a shorter one would make each
    // sample of the whole vector wait for the one just stored).
    float* rows = scratch.rows.data();
    const float* read[lanes];

    for (size_t j = 0; j < (size_t) lanes; ++j)
    {
        const int length = rings.live[j] ? rings.length[j] : longest;
        const float* data = rings.data[j];
        const int index = rings.index[j];
        float* first = rows + (size_t) (longest - length) * lanes + j;

        for (int i = 0; i < length - index; ++i)
            first[(size_t) i * lanes] = data[index + i];

        for (int i = length - index; i < length; ++i)
            first[(size_t) i * lanes] = data[i - (length - index)];

        read[j] = first;
    }

    for (int t = 0; t < n; ++t)
    {
        const auto row = (size_t) t * lanes;

        for (size_t v = 0; v < numVectors; ++v)
        {
            Vector w;

            for (size_t q = 0; q < vectorWidth; ++q)
                w[q] = read[v * vectorWidth + q][row];

            step (t, v, w);
            store (rows + (size_t) longest * lanes + row + v * vectorWidth, w);
        }
    }

    for (size_t j = 0; j < (size_t) lanes; ++j)
    {
        if (! rings.live[j])
            continue;

        for (int i = 0; i < rings.length[j]; ++i)
            rings.data[j][i] = read[j][(size_t) (n + i) * lanes];

        rings.index[j] = 0;
    }
}

VELMO_LANE_CLONES
void SympatheticResonator::runFundamentals (const LaneKeys& keys, const float* e, int n) noexcept
{
    RingLanes rings;
    Vector a[numVectors] {}, apIn[numVectors] {}, apOut[numVectors] {}, lp[numVectors] {}, c[numVectors] {},
        g[numVectors] {}, R[numVectors] {}, y[numVectors] {}, previous[numVectors] {};
    Vector bandA1[numVectors] {}, bandGA1[numVectors] {}, bandG[numVectors] {}, cut[numVectors] {}, ic1[numVectors] {},
        ic2[numVectors] {};
    Bits live[numVectors] {};

    for (size_t j = 0; j < (size_t) lanes; ++j)
    {
        const size_t v = j / vectorWidth, q = j % vectorWidth;

        // A lane without a key runs the silent ring, its state 0 and its input held at 0.
        if ((int) j >= keys.count)
        {
            setLane (rings, (int) j, nullptr);
            continue;
        }

        auto& s = strings[(size_t) keys.key[j]];
        setLane (rings, (int) j, &s.fundamental);
        live[v][q] = ~0u;
        a[v][q] = s.fraction;
        apIn[v][q] = s.fractionIn;
        apOut[v][q] = s.fractionOut;
        lp[v][q] = s.fundamental.lowPass;
        c[v][q] = s.c;
        g[v][q] = s.g;
        R[v][q] = s.R;
        y[v][q] = s.dcOut;
        previous[v][q] = s.dcPrevious;
        bandA1[v][q] = s.band.a1;
        bandGA1[v][q] = s.band.ga1;
        bandG[v][q] = s.band.g;
        cut[v][q] = s.cut;
        ic1[v][q] = s.bandState.ic1;
        ic2[v][q] = s.bandState.ic2;
    }

    const Vector one = broadcast (1.0f), clip = broadcast (softClip);
    auto* out = scratch.out.data();

    runRings (
        rings, n, [&](int t, size_t v, Vector& sample) __attribute__ ((always_inline)) {
            const Vector d0 = sample;
            const Vector late = a[v] * (d0 - apOut[v]) + apIn[v]; // the fraction's all-pass
            apIn[v] = d0;
            apOut[v] = late;
            lp[v] = flush (late + (lp[v] - late) * c[v]);
            const Vector fed = lp[v] * g[v];
            const Vector bp = bandA1[v] * ic1[v] + bandGA1[v] * (fed - ic2[v]); // TptFilter::step
            const Vector bandLow = ic2[v] + bandG[v] * bp;
            ic1[v] = 2.0f * bp - ic1[v]; // twice bp is exact: one rounding, fused or not
            ic2[v] = 2.0f * bandLow - ic2[v];
            const Vector fb = fed - cut[v] * bp;
            y[v] = R[v] * y[v] + fb - previous[v];
            previous[v] = fb;
            store (out[t].data() + v * vectorWidth, d0);
            sample = y[v] / (magnitude (y[v]) * clip + one) + keepIf (broadcast (e[t]), live[v]);
        });

    for (size_t j = 0; j < (size_t) keys.count; ++j)
    {
        auto& s = strings[(size_t) keys.key[j]];
        const size_t v = j / vectorWidth, q = j % vectorWidth;
        s.fundamental.index = rings.index[j];
        s.fundamental.lowPass = lp[v][q];
        s.fractionIn = apIn[v][q];
        s.fractionOut = apOut[v][q];
        s.dcOut = y[v][q];
        s.dcPrevious = previous[v][q];
        s.bandState.ic1 = ic1[v][q];
        s.bandState.ic2 = ic2[v][q];
    }
}

VELMO_LANE_CLONES
void SympatheticResonator::runPartials (const LaneKeys& keys, int partial, const float* e, int n) noexcept
{
    const float gain = partialGains[(size_t) partial]; // `e` carries it already
    RingLanes rings;
    Vector lp[numVectors] {}, c[numVectors] {}, g[numVectors] {};
    Bits live[numVectors] {};

    for (size_t j = 0; j < (size_t) lanes; ++j)
    {
        const size_t v = j / vectorWidth, q = j % vectorWidth;

        if ((int) j >= keys.count)
        {
            setLane (rings, (int) j, nullptr);
            continue;
        }

        auto& s = strings[(size_t) keys.key[j]];
        auto& ring = s.partials[(size_t) partial];
        setLane (rings, (int) j, &ring);
        live[v][q] = ~0u;
        lp[v][q] = ring.lowPass;
        c[v][q] = partialDamping * s.c;
        g[v][q] = partialFeedback * s.g;
    }

    const Vector gains = broadcast (gain);
    auto* out = scratch.out.data();

    runRings (
        rings, n, [&](int t, size_t v, Vector& sample) __attribute__ ((always_inline)) {
            const Vector dn = sample;
            lp[v] = flush (dn + (lp[v] - dn) * c[v]);
            float* sum = out[t].data() + v * vectorWidth;
            store (sum, load (sum) + gains * dn);
            sample = keepIf (broadcast (e[t]), live[v]) + lp[v] * g[v];
        });

    for (size_t j = 0; j < (size_t) keys.count; ++j)
    {
        auto& ring = strings[(size_t) keys.key[j]].partials[(size_t) partial];
        ring.index = rings.index[j];
        ring.lowPass = lp[j / vectorWidth][j % vectorWidth];
    }
}

VELMO_LANE_CLONES
void SympatheticResonator::runOctaves (const LaneKeys& keys, const float* e, int n) noexcept
{
    RingLanes rings;
    Vector lp[numVectors] {}, feedback[numVectors] {}, panL[numVectors] {}, panR[numVectors] {};
    Bits live[numVectors] {};

    for (size_t j = 0; j < (size_t) lanes; ++j)
    {
        const size_t v = j / vectorWidth, q = j % vectorWidth;

        if ((int) j >= keys.count)
        {
            setLane (rings, (int) j, nullptr);
            continue;
        }

        const auto k = (size_t) keys.key[j];
        auto& octave = octaves[k - (size_t) firstOctaveKey];
        setLane (rings, (int) j, &octave.ring);
        live[v][q] = ~0u;
        lp[v][q] = octave.ring.lowPass;
        feedback[v][q] = octave.feedback;
        panL[v][q] = panLeft[k];
        panR[v][q] = panRight[k];
    }

    const Vector damping = broadcast (octaveDamping), level = broadcast (octaveOutput);
    auto* left = scratch.octaveLeft.data();
    auto* right = scratch.octaveRight.data();

    runRings (
        rings, n, [&](int t, size_t v, Vector& sample) __attribute__ ((always_inline)) {
            const Vector d = sample;
            lp[v] = d + (lp[v] - d) * damping;
            float* l = left[t].data() + v * vectorWidth;
            float* r = right[t].data() + v * vectorWidth;
            store (l, load (l) + d * level * panL[v]);
            store (r, load (r) + d * level * panR[v]);
            sample = lp[v] * feedback[v] + keepIf (broadcast (e[t]), live[v]);
        });

    for (size_t j = 0; j < (size_t) keys.count; ++j)
    {
        auto& ring = octaves[(size_t) (keys.key[j] - firstOctaveKey)].ring;
        ring.index = rings.index[j];
        ring.lowPass = lp[j / vectorWidth][j % vectorWidth];
    }
}

VELMO_UNFUSED_CLONES
void SympatheticResonator::runGroup (const LaneKeys& keys, bool eco, const float* excitation, int n) noexcept
{
    runFundamentals (keys, excitation, n);

    if (! eco)
        for (int p = 0; p < numPartials; ++p)
            runPartials (keys, p, scratch.partialExcitation[(size_t) p].data(), n);

    // The pan, lane by lane (without fused multiply-adds).
    Vector pl[numVectors] {}, pr[numVectors] {};

    for (size_t j = 0; j < (size_t) keys.count; ++j)
    {
        pl[j / vectorWidth][j % vectorWidth] = panLeft[(size_t) keys.key[j]];
        pr[j / vectorWidth][j % vectorWidth] = panRight[(size_t) keys.key[j]];
    }

    for (size_t t = 0; t < (size_t) n; ++t)
    {
        for (size_t v = 0; v < numVectors; ++v)
        {
            const Vector out = load (scratch.out[t].data() + v * vectorWidth);
            float* left = scratch.left[t].data() + v * vectorWidth;
            float* right = scratch.right[t].data() + v * vectorWidth;
            store (left, load (left) + out * pl[v]);
            store (right, load (right) + out * pr[v]);
        }
    }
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
    float resLeft[chunkSize], resRight[chunkSize], octLeft[chunkSize], octRight[chunkSize];

    for (int t = 0; t < n; ++t)
    {
        mono[t] = right != nullptr ? (left[t] + right[t]) * 0.5f : left[t];
        // (0 + x turns a -0 into 0, as the lanes' sums with it did before it was spread plainly)
        excitation[t] = 0.0f + excitationGain * mono[t];
    }

    // Each partial's share of the excitation, the same for every group
    if (! eco)
        for (int p = 0; p < numPartials; ++p)
            for (int t = 0; t < n; ++t)
                scratch.partialExcitation[(size_t) p][(size_t) t] = excitation[t] * partialGains[(size_t) p];

    // Without octave strings (the eco mode, or only lower keys ringing) their sums stay 0.
    const bool withOctaves = keys.numOctaves > 0;

    for (auto* sum : { &scratch.left, &scratch.right, &scratch.octaveLeft, &scratch.octaveRight })
        if (withOctaves || (sum != &scratch.octaveLeft && sum != &scratch.octaveRight))
            std::fill_n ((*sum)[0].data(), (size_t) n * lanes, 0.0f);

    // Only the ringing keys run, packed side by side: a damped key's rings and states are all 0
    // and it takes no input, so leaving it out changes nothing.
    const auto lanesFrom = [] (const std::array<int, numKeys>& list, int start, int count) {
        LaneKeys group;
        group.count = std::min (lanes, count - start);
        std::copy_n (list.begin() + start, group.count, group.key.begin());
        return group;
    };

    for (int a = 0; a < keys.numActive; a += lanes)
        runGroup (lanesFrom (keys.active, a, keys.numActive), eco, excitation, n);

    for (int o = 0; o < keys.numOctaves; o += lanes)
        runOctaves (lanesFrom (keys.octaveKeys, o, keys.numOctaves), excitation, n);

    for (int t = 0; t < n; ++t)
    {
        resLeft[t] = sumLanes (scratch.left[(size_t) t]);
        resRight[t] = sumLanes (scratch.right[(size_t) t]);
    }

    if (withOctaves)
    {
        for (int t = 0; t < n; ++t)
        {
            octLeft[t] = sumLanes (scratch.octaveLeft[(size_t) t]);
            octRight[t] = sumLanes (scratch.octaveRight[(size_t) t]);
        }
    }

    const float* octavesLeft = withOctaves ? octLeft : scratch.zeros.data();
    const float* octavesRight = withOctaves ? octRight : scratch.zeros.data();
    const ChunkOutputs outputs { resLeft, resRight, octavesLeft, octavesRight, keys.norm, outScale };
    addSoundboard (mono, n, outputs, left, right);
}

VELMO_UNFUSED_CLONES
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
