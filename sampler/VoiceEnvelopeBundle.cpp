#include "sampler/VoiceEnvelopeBundle.h"

#include "sampler/EnvelopeStepper.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

namespace
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
    using LaneFloats = float __attribute__ ((vector_size (16)));
    using LaneMask = int32_t __attribute__ ((vector_size (16)));
    constexpr int laneWidth = 4;
    // Quads stepped side by side: enough independent recursions to cover one step's latency.
    constexpr int quadsPerBundle = 3;
    constexpr int lanesPerBundle = laneWidth * quadsPerBundle;
    constexpr float noThreshold = std::numeric_limits<float>::infinity();

    bool anyLane (LaneMask m) noexcept
    {
#if defined(__SSE2__)
        return _mm_movemask_ps ((__m128) m) != 0;
#else
        uint64_t halves[2];
        std::memcpy (halves, &m, sizeof (halves));
        return (halves[0] | halves[1]) != 0;
#endif
    }

    /** Which of the two step forms a bundle's lanes take: all the ring's product, all the
        approach to a target without the attack's clamp, or a mix (lanes pick theirs). */
    enum class EnvelopeForm
    {
        ringing,
        approaching,
        mixed
    };

    /** The form a state's step takes (an idle lane fits either, its level held at 0). */
    EnvelopeForm formOf (PianoVoice::EnvelopeState state) noexcept
    {
        switch (state)
        {
            case PianoVoice::Ring:
                return EnvelopeForm::ringing;
            case PianoVoice::Attack:
                return EnvelopeForm::mixed;
            case PianoVoice::Decay1:
            case PianoVoice::Decay2:
            case PianoVoice::Damp:
            case PianoVoice::Idle:
            default:
                return EnvelopeForm::approaching;
        }
    }

    /** Four rows of four samples (one row per step) as four columns (one per lane). */
    void storeColumns (const LaneFloats (&rows)[laneWidth], float* const (&lanes)[laneWidth], int offset) noexcept
    {
        const LaneFloats ab0 = __builtin_shufflevector (rows[0], rows[1], 0, 4, 1, 5);
        const LaneFloats ab1 = __builtin_shufflevector (rows[0], rows[1], 2, 6, 3, 7);
        const LaneFloats cd0 = __builtin_shufflevector (rows[2], rows[3], 0, 4, 1, 5);
        const LaneFloats cd1 = __builtin_shufflevector (rows[2], rows[3], 2, 6, 3, 7);
        const LaneFloats columns[laneWidth] = { __builtin_shufflevector (ab0, cd0, 0, 1, 4, 5),
                                                __builtin_shufflevector (ab0, cd0, 2, 3, 6, 7),
                                                __builtin_shufflevector (ab1, cd1, 0, 1, 4, 5),
                                                __builtin_shufflevector (ab1, cd1, 2, 3, 6, 7) };

        for (int l = 0; l < laneWidth; ++l)
            std::memcpy (lanes[l] + offset, &columns[l], sizeof (LaneFloats));
    }

    /** Up to twelve envelopes stepped side by side. Every state's step is one of two forms, which the
    lanes take with their own constants: x + rate (target - x) (attack, both decays, damp) or
    x ringFactor (ring); then the small-value flush, the attack's clamp at 1 for the value used,
    and a threshold test. A lane that crosses its threshold takes its state's transition in
    scalar code and the constants of its next state. */
    struct EnvelopeBundle
    {
        LaneFloats x[quadsPerBundle], rate[quadsPerBundle], target[quadsPerBundle], factor[quadsPerBundle];
        LaneMask multiplies[quadsPerBundle];
        LaneFloats flushBelow[quadsPerBundle], cap[quadsPerBundle], upper[quadsPerBundle], lower[quadsPerBundle];
        std::array<PianoVoice::EnvelopeState, lanesPerBundle> state {};
        std::array<float, lanesPerBundle> attackCoef {}, decay1Rate {}, decay2Rate {}, sustainTarget {}, ringFactor {}, dampRate {};
        std::array<int, lanesPerBundle> idleAt {};
        std::array<float*, lanesPerBundle> out {};

        /** Loads a lane's constants for its current state. */
        void setState (int lane, PianoVoice::EnvelopeState newState) noexcept
        {
            const int q = lane / laneWidth, l = lane % laneWidth;
            const auto i = (size_t) lane;
            state[i] = newState;
            float r = 0.0f, t = 0.0f, f = 1.0f, flush = 1.0e-15f, c = noThreshold, up = noThreshold, low = -noThreshold;
            bool multiply = false;

            switch (newState)
            {
                case PianoVoice::Attack:
                    r = attackCoef[i];
                    t = 1.3f;
                    flush = 0.0f;
                    c = 1.0f;
                    up = 0.995f;
                    break;
                case PianoVoice::Decay1:
                    r = decay1Rate[i];
                    t = sustainTarget[i] - 0.01f;
                    low = sustainTarget[i] + 0.15f;
                    break;
                case PianoVoice::Decay2:
                    r = decay2Rate[i];
                    t = 0.5f * sustainTarget[i] - 0.01f;
                    low = sustainTarget[i];
                    break;
                case PianoVoice::Ring:
                    multiply = true;
                    f = ringFactor[i];
                    low = std::nextafter (1.0e-8f, 0.0f); // below 1e-8
                    break;
                case PianoVoice::Damp:
                    r = dampRate[i];
                    t = -0.01f;
                    low = 0.001f;
                    break;
                case PianoVoice::Idle:
                default:
                    // Only lanes that fell idle here, their level at 0, which either form holds
                    // (0 + 0 (0 - 0), or 0 x 1).
                    flush = 0.0f;
                    break;
            }

            rate[q][l] = r;
            target[q][l] = t;
            factor[q][l] = f;
            multiplies[q][l] = multiply ? -1 : 0;
            flushBelow[q][l] = flush;
            cap[q][l] = c;
            upper[q][l] = up;
            lower[q][l] = low;
        }

        /** A lane's transition after the step at sample k, which made `value` its level and `used`
        the value the sample uses. */
        void cross (int lane, int k, float& value, float& used) noexcept
        {
            switch (state[(size_t) lane])
            {
                case PianoVoice::Attack:
                    value = 1.0f;
                    setState (lane, PianoVoice::Decay1);
                    break;
                case PianoVoice::Decay1:
                    setState (lane, PianoVoice::Decay2);
                    break;
                case PianoVoice::Decay2:
                    setState (lane, PianoVoice::Ring);
                    break;
                case PianoVoice::Ring:
                case PianoVoice::Damp:
                    value = used = 0.0f;
                    idleAt[(size_t) lane] = k;
                    setState (lane, PianoVoice::Idle);
                    break;
                case PianoVoice::Idle:
                default:
                    break;
            }
        }

        EnvelopeForm form = EnvelopeForm::mixed;

        /** The form every lane's state allows. */
        void updateForm() noexcept
        {
            bool ringing = false, approaching = false;

            for (auto st : state)
            {
                const auto f = formOf (st);
                ringing = ringing || f != EnvelopeForm::approaching;
                approaching = approaching || f != EnvelopeForm::ringing;
            }

            form = ringing && approaching ? EnvelopeForm::mixed : ringing ? EnvelopeForm::ringing
                                                                          : EnvelopeForm::approaching;
        }

        /** One step of every lane at sample k; returns the values the sample uses. A uniform
            bundle leaves out the other form, the clamp (only the attack's is finite) and the
            upper threshold (only the attack has one). */
        template <EnvelopeForm stepForm>
        forcedinline void step (int k, LaneFloats (&used)[quadsPerBundle]) noexcept
        {
            LaneMask crossed {};

            for (int q = 0; q < quadsPerBundle; ++q)
            {
                const LaneFloats v = x[q];
                LaneFloats y;

                if constexpr (stepForm == EnvelopeForm::ringing)
                    y = v * factor[q];
                else if constexpr (stepForm == EnvelopeForm::approaching)
                    y = v + rate[q] * (target[q] - v);
                else
                    y = multiplies[q] ? v * factor[q] : v + rate[q] * (target[q] - v);

                y = ((y < flushBelow[q]) & (y > -flushBelow[q])) ? LaneFloats {} : y;

                if constexpr (stepForm == EnvelopeForm::mixed)
                {
                    used[q] = cap[q] < y ? cap[q] : y;
                    crossed |= (y >= upper[q]) | (y <= lower[q]);
                }
                else
                {
                    used[q] = y;
                    crossed |= y <= lower[q];
                }

                x[q] = y;
            }

            if (! anyLane (crossed))
                return;

            for (int q = 0; q < quadsPerBundle; ++q)
            {
                const LaneMask c = (x[q] >= upper[q]) | (x[q] <= lower[q]);

                for (int l = 0; l < laneWidth; ++l)
                {
                    if (c[l] == 0)
                        continue;

                    float value = x[q][l], value2 = used[q][l];
                    cross (q * laneWidth + l, k, value, value2);
                    x[q][l] = value;
                    used[q][l] = value2;
                }
            }

            updateForm();
        }

        /** Loads lane `lane` with an envelope's level, state and rates; it writes into `values`. */
        void load (int lane, const EnvelopeStepper& stepper, float* values, int numSamples) noexcept
        {
            const auto i = (size_t) lane;
            attackCoef[i] = stepper.attackCoef;
            decay1Rate[i] = stepper.decay1Rate;
            decay2Rate[i] = stepper.decay2Rate;
            sustainTarget[i] = stepper.sustainTarget;
            ringFactor[i] = stepper.ringFactor;
            dampRate[i] = stepper.dampRate;
            idleAt[i] = numSamples + 1;
            out[i] = values;
            x[lane / laneWidth][lane % laneWidth] = stepper.level;
            setState (lane, stepper.state);
        }

        /** The lanes from `first` on hold no envelope: idle at 0, writing into `spare`. */
        void fillSpare (int first, float* spare) noexcept
        {
            for (int lane = first; lane < lanesPerBundle; ++lane)
            {
                out[(size_t) lane] = spare;
                x[lane / laneWidth][lane % laneWidth] = 0.0f;
                setState (lane, PianoVoice::Idle);
            }
        }

        /** Steps every lane over `numSamples` samples into its values, four samples at a time
            turned from rows into columns, the rest one by one. */
        void run (int numSamples) noexcept
        {
            int k = 0;

            for (; k + laneWidth <= numSamples; k += laneWidth)
            {
                LaneFloats rows[quadsPerBundle][laneWidth];

                for (int s = 0; s < laneWidth; ++s)
                {
                    LaneFloats used[quadsPerBundle];
                    stepAny (k + s, used);

                    for (int q = 0; q < quadsPerBundle; ++q)
                        rows[q][s] = used[q];
                }

                for (int q = 0; q < quadsPerBundle; ++q)
                {
                    float* const lanesOut[laneWidth] = { out[(size_t) (q * laneWidth)], out[(size_t) (q * laneWidth + 1)],
                                                         out[(size_t) (q * laneWidth + 2)], out[(size_t) (q * laneWidth + 3)] };
                    storeColumns (rows[q], lanesOut, k);
                }
            }

            for (; k < numSamples; ++k)
            {
                LaneFloats used[quadsPerBundle];
                stepAny (k, used);

                for (int lane = 0; lane < lanesPerBundle; ++lane)
                    out[(size_t) lane][k] = used[lane / laneWidth][lane % laneWidth];
            }
        }

        /** step in the bundle's current form. */
        forcedinline void stepAny (int k, LaneFloats (&used)[quadsPerBundle]) noexcept
        {
            if (form == EnvelopeForm::ringing)
                step<EnvelopeForm::ringing> (k, used);
            else if (form == EnvelopeForm::approaching)
                step<EnvelopeForm::approaching> (k, used);
            else
                step<EnvelopeForm::mixed> (k, used);
        }
    };
#pragma GCC diagnostic pop
}

void VoiceEnvelopeBundle::stepAhead (PianoVoice* const* voices, int count, int numSamples) noexcept
{
    if (numSamples <= 0 || numSamples > PianoVoice::envelopeAheadCapacity)
        return;

    // Spare lanes write here.
    alignas (16) std::array<float, PianoVoice::envelopeAheadCapacity> spare;

    std::array<PianoVoice*, PianoVoice::maxAheadVoices> sounding {};
    const int numSounding = collectSounding (voices, count, numSamples, sounding.data());

    for (int next = 0; next < numSounding;)
    {
        EnvelopeBundle bundle {};
        std::array<PianoVoice*, lanesPerBundle> members {};
        int lanes = 0;

        for (; next < numSounding && lanes < lanesPerBundle; ++next, ++lanes)
        {
            auto* voice = sounding[(size_t) next];
            bundle.load (lanes, startAhead (*voice, numSamples), voice->envelopeAhead.values.data(), numSamples);
            members[(size_t) lanes] = voice;
        }

        bundle.fillSpare (lanes, spare.data());
        bundle.updateForm();
        bundle.run (numSamples);

        for (int lane = 0; lane < lanes; ++lane)
        {
            auto& ahead = members[(size_t) lane]->envelopeAhead;
            ahead.endLevel = bundle.x[lane / laneWidth][lane % laneWidth];
            ahead.endState = bundle.state[(size_t) lane];
            ahead.idleAt = bundle.idleAt[(size_t) lane];
        }
    }
}

int VoiceEnvelopeBundle::collectSounding (PianoVoice* const* voices, int count, int numSamples, PianoVoice** sounding) noexcept
{
    // Those ringing first and those in an attack last, so that most bundles take one form.
    int numSounding = 0;

    for (const auto form : { EnvelopeForm::ringing, EnvelopeForm::approaching, EnvelopeForm::mixed })
    {
        for (int i = 0; i < count && numSounding < PianoVoice::maxAheadVoices; ++i)
        {
            auto* voice = voices[i];

            if (voice == nullptr || voice->pianoSound == nullptr)
                continue;

            // An idle envelope keeps its level and gives silence.
            if (voice->envState == PianoVoice::Idle)
            {
                if (form == EnvelopeForm::ringing)
                {
                    auto& ahead = voice->envelopeAhead;
                    ahead.samples = numSamples;
                    ahead.startLevel = ahead.endLevel = voice->envLevel;
                    ahead.startState = ahead.endState = PianoVoice::Idle;
                    ahead.idleAt = 0;
                    std::fill (ahead.values.begin(), ahead.values.begin() + numSamples, 0.0f);
                }

                continue;
            }

            if (formOf (voice->envState) == form)
                sounding[numSounding++] = voice;
        }
    }

    return numSounding;
}

EnvelopeStepper VoiceEnvelopeBundle::startAhead (PianoVoice& voice, int numSamples) noexcept
{
    auto& ahead = voice.envelopeAhead;
    ahead.samples = numSamples;
    ahead.startLevel = ahead.endLevel = voice.envLevel;
    ahead.startState = ahead.endState = voice.envState;
    return voice.envelopeStepper();
}
