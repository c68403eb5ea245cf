/*
 * Advances a piano envelope by one sample per step() call, through attack, two decays and a ring,
 * with damping as a separate way down to idle. Level and state carry over between calls, so the
 * rates must be set first and the calls made in sample order. No stage enters Damp by itself: the
 * caller sets it.
 */
#pragma once

#include "sampler/PianoVoice.h"

#include <cmath>

/** The piano envelope's step on local copies of its level, state and rates, so that a render
    loop keeps them in registers; the voice writes them back after the loop. */
struct EnvelopeStepper
{
    float level;
    PianoVoice::EnvelopeState state;
    float attackCoef, decay1Rate, decay2Rate, sustainTarget, ringFactor, dampRate;

    forcedinline float step() noexcept
    {
        float x = level;

        switch (state)
        {
            case PianoVoice::Attack:
            {
                /* Aiming at 1.3 rather than 1 lets the curve cross 0.995 in finite time; the
                   returned value is capped at 1. */
                x += (1.3f - x) * attackCoef;
                const float e = juce::jmin (x, 1.0f);

                if (x >= 0.995f)
                {
                    x = 1.0f;
                    state = PianoVoice::Decay1;
                }

                level = x;
                return e;
            }

            case PianoVoice::Decay1:
                x += decay1Rate * (sustainTarget - 0.01f - x);

                if (std::abs (x) < 1.0e-15f)
                    x = 0.0f;

                if (x <= sustainTarget + 0.15f)
                    state = PianoVoice::Decay2;
                break;

            case PianoVoice::Decay2:
                /* The goal lies below the switching level so that it can be crossed: a
                   sustainTarget of 0.4 aims at 0.19 and moves on at 0.4. */
                x += decay2Rate * (0.5f * sustainTarget - 0.01f - x);

                if (std::abs (x) < 1.0e-15f)
                    x = 0.0f;

                if (x <= sustainTarget)
                    state = PianoVoice::Ring;
                break;

            case PianoVoice::Ring:
                x *= ringFactor;

                if (std::abs (x) < 1.0e-15f)
                    x = 0.0f;

                if (x < 1.0e-8f)
                {
                    x = 0.0f;
                    state = PianoVoice::Idle;
                }
                break;

            case PianoVoice::Damp:
                /* Aiming just below zero lets the level reach the 0.001 cutoff sooner. */
                x += dampRate * (-0.01f - x);

                if (std::abs (x) < 1.0e-15f)
                    x = 0.0f;

                if (x <= 0.001f)
                {
                    x = 0.0f;
                    state = PianoVoice::Idle;
                }
                break;

            case PianoVoice::Idle:
            default:
                return 0.0f;
        }

        level = x;
        return x;
    }
};
