#include <gtest/gtest.h>

#include "sampler/MovementLoopHolder.h"

#include "SamplePlayerFixtures.h"

#include <array>
#include <cmath>
#include <memory>

using namespace SamplePlayerFixtures;

namespace
{
    std::unique_ptr<MovementLoopSet> movementSet (std::array<bool, 3> loaded, int frames = 48000, double sourceRate = rate)
    {
        auto set = std::make_unique<MovementLoopSet>();
        set->sampleRate = sourceRate;

        for (size_t l = 0; l < 3; ++l)
        {
            if (! loaded[l])
                continue;

            set->loaded[l] = true;
            set->buffers[l] = constant (1, frames, 0.1f * (float) (l + 1));
        }

        return set;
    }
}

TEST (MovementLoopHolder, PlayedNotesLiftTheLevelWhichThenFallsAway)
{
    MovementLoopHolder holder;
    holder.prepare (rate);
    holder.adoptPending();

    // No set yet: nothing at all.
    auto out = render ([&] (auto& b) { holder.renderBlock (b, true, 1.0f, 1, true); });
    EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);

    holder.publish (movementSet ({ true, true, false }));
    holder.adoptPending();

    // A raindrop-only block does not count as played.
    out = render ([&] (auto& b) { holder.renderBlock (b, true, 1.0f, 1, false); });
    EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);
    EXPECT_EQ (holder.getExcitation(), 0.0f);

    out = render ([&] (auto& b) { holder.renderBlock (b, true, 0.5f, 1, true); });
    const float rise = (float) (1.0 - std::exp (-1.0 / (rate * 0.15)));
    EXPECT_NEAR (out.getSample (0, 0), 0.2f * rise * 0.5f, 1e-7f); // mid loop x level x volume
    EXPECT_FLOAT_EQ (out.getSample (1, 0), out.getSample (0, 0));  // mono loop on both channels
    EXPECT_GT (holder.getLevel(), 0.0f);

    // Rising over 150 ms, then falling back once the excitation decays.
    for (int k = 0; k < 30; ++k)
        render ([&] (auto& b) { holder.renderBlock (b, true, 1.0f, 1, false); });

    const float peak = holder.getLevel();
    EXPECT_GT (peak, 0.5f);

    for (int k = 0; k < 1500; ++k)
        render ([&] (auto& b) { holder.renderBlock (b, true, 1.0f, 1, false); });

    EXPECT_LT (holder.getLevel(), 0.01f * peak);

    // Movement off: a played note still excites, but the level falls away.
    MovementLoopHolder off;
    off.prepare (rate);
    off.publish (movementSet ({ true, true, true }));
    off.adoptPending();
    render ([&] (auto& b) { off.renderBlock (b, true, 1.0f, 1, true); });
    out = render ([&] (auto& b) { off.renderBlock (b, false, 1.0f, 1, true); });
    EXPECT_EQ (off.getExcitation() > 0.9f, true);
    EXPECT_LT (std::abs (out.getSample (0, 511)), std::abs (out.getSample (0, 0)));
}

TEST (MovementLoopHolder, LayerChangesCrossfadeWithEqualPower)
{
    MovementLoopHolder holder;
    holder.prepare (rate);
    holder.publish (movementSet ({ true, true, false }, 48000, 96000.0));
    holder.adoptPending();

    render ([&] (auto& b) { holder.renderBlock (b, true, 1.0f, 1, true); }, 100);
    EXPECT_DOUBLE_EQ (holder.getPosition(), 200.0); // 96 kHz loop at 48 kHz

    // High is not loaded: the mid layer stays.
    render ([&] (auto& b) { holder.renderBlock (b, true, 1.0f, 2, false); }, 16);
    EXPECT_EQ (holder.getCurrentLayer(), 1);

    // Let the level reach its broad peak (about 0.38 s after the note), where it barely moves.
    render ([&] (auto& b) { holder.renderBlock (b, true, 1.0f, 1, false); }, 17180);

    // Low is loaded: a 25 ms (1200 frame) equal-power change.
    auto out = render ([&] (auto& b) { holder.renderBlock (b, true, 1.0f, 0, false); }, 1300);
    EXPECT_EQ (holder.getCurrentLayer(), 0);
    EXPECT_EQ (holder.getPreviousLayer(), 1);
    EXPECT_EQ (holder.getCrossfade(), 1.0f);

    // At the start only the old layer (0.2) sounds, half-way both at sqrt(0.5), at the end the new (0.1).
    const float level0 = out.getSample (0, 0) / 0.2f;
    EXPECT_GT (level0, 0.0f);
    const float mid = out.getSample (0, 600);
    const float expectedMid = (0.1f + 0.2f) * std::sqrt (0.5f);
    EXPECT_NEAR (mid / expectedMid, level0, 0.02f * level0);
    EXPECT_NEAR (out.getSample (0, 1250) / 0.1f, level0, 0.02f * level0);

    // A new set keeps the layer and the excitation but restarts position and level.
    const float excitation = holder.getExcitation();
    holder.publish (movementSet ({ true, true, true }));
    holder.adoptPending();
    EXPECT_EQ (holder.getCurrentLayer(), 0);
    EXPECT_EQ (holder.getExcitation(), excitation);
    EXPECT_EQ (holder.getLevel(), 0.0f);
    EXPECT_EQ (holder.getPosition(), 0.0);
    EXPECT_EQ (holder.getPreviousLayer(), -1);
}

TEST (MovementLoopHolder, LoopEndBlendsIntoItsStartAndWrapsPastTheCrossfade)
{
    // 400 frames at 48 kHz: the loop-end crossfade is 100 frames (a quarter).
    MovementLoopSet set;
    set.sampleRate = rate;
    set.loaded[1] = true;
    set.buffers[1] = makeBuffer (2, 400, [] (int c, int i) { return (float) i * (c == 0 ? 1.0f : -1.0f); });

    LoopReadContext context;
    context.set = &set;
    context.layer = 1;
    context.sampleRate = rate;

    context.position = 250.5;
    EXPECT_FLOAT_EQ (readLoopWithCrossfade (context, 0), 250.5f);
    context.position = 350.0; // half-way into the end crossfade: 350 blended with 50
    EXPECT_FLOAT_EQ (readLoopWithCrossfade (context, 0), 350.0f * 0.5f + 50.0f * 0.5f);
    EXPECT_FLOAT_EQ (readLoopWithCrossfade (context, 1), -200.0f);
    context.position = 400.0 + 10.0; // past the end reads modulo the length
    EXPECT_FLOAT_EQ (readLoopWithCrossfade (context, 0), 10.0f);

    MovementLoopHolder holder;
    holder.prepare (rate);
    auto published = std::make_unique<MovementLoopSet> (set);
    holder.publish (std::move (published));
    holder.adoptPending();
    auto out = render ([&] (auto& b) { holder.renderBlock (b, true, 1.0f, 1, true); }, 400);
    EXPECT_DOUBLE_EQ (holder.getPosition(), 100.0); // wrapped to frames - crossfade, i.e. 300 frames on
    EXPECT_LT (out.getSample (1, 10), 0.0f);        // stereo loop: channel 1 from its own channel
}

TEST (MovementLoopHolder, EmptySetsAndMissingListsPlayNothing)
{
    MovementLoopHolder movement;
    movement.prepare (rate);

    auto block = [&] { return render ([&] (auto& b) { movement.renderBlock (b, true, 1.0f, 1, true); }); };

    // Before any set arrives.
    EXPECT_EQ (block().getMagnitude (0, 512), 0.0f);

    // A set whose folders were missing.
    movement.publish (movementSet ({ false, false, false }));
    movement.adoptPending();
    EXPECT_EQ (block().getMagnitude (0, 512), 0.0f);
}
