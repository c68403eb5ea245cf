#include "core/VelmoProcessor.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
    juce::File library() { return TestSupport::sharedLibrary(); }

    void choose (VelmoProcessor& p, const char* id, const juce::String& choice)
    {
        TestSupport::choose (p.parameters, id, choice);
    }

    /** Runs the posted kicks and waits for every loader; then renders a few blocks, so that what
        was published is adopted. */
    void settle (VelmoProcessor& p)
    {
        TestSupport::waitUntil ([] { return false; }, 20); // runs what was posted
        ASSERT_TRUE (TestSupport::waitUntil ([&] { return ! p.areLoopLoadersBusy() && ! p.sampler.isLoading(); }));

        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        for (int i = 0; i < 4; ++i)
            p.processBlock (block, midi);
    }

    int bedFrames (const VelmoProcessor& p)
    {
        const auto* bed = p.bedLoop.getCurrent();
        return bed != nullptr ? bed->audio.getNumSamples() : 0;
    }

    std::unique_ptr<LoopBuffer> marker()
    {
        auto loop = std::make_unique<LoopBuffer>();
        loop->audio.setSize (1, 12345);
        loop->audio.clear();
        loop->sampleRate = 12345.0;
        return loop;
    }

    struct Prepared
    {
        Prepared() { p.prepareToPlay (48000.0, 256); }
        ~Prepared() { p.releaseResources(); }
        VelmoProcessor p;
    };
}

TEST (LoaderRequests, OnlyAChangedIndexReloadsAndTheLastChoiceWins)
{
    Prepared rig;
    auto& p = rig.p;
    p.useLibraryFolder (library());
    choose (p, "atmosBed", "iltarusko");
    settle (p);
    EXPECT_EQ (bedFrames (p), 384000);

    // The same choice again: no reload, so a loop published meanwhile stays.
    p.bedLoop.publish (marker());
    choose (p, "atmosBed", "iltarusko");
    settle (p);
    EXPECT_EQ (bedFrames (p), 12345);

    // Two changes before the message thread runs: one reload, of the last choice.
    choose (p, "atmosBed", "unohdus");
    choose (p, "atmosBed", "iltarusko");
    EXPECT_EQ (p.getAtmosBedIndex(), 1);
    settle (p);
    EXPECT_EQ (bedFrames (p), 384000);

    // "none", a missing bed and a bed that is too short all end in silence.
    for (const auto* silent : { "none", "usva", "sade" })
    {
        choose (p, "atmosBed", "iltarusko");
        settle (p);
        choose (p, "atmosBed", silent);
        settle (p);
        EXPECT_FALSE (p.bedLoop.holdsLoop()) << silent;
    }
}

TEST (LoaderRequests, SameTextureSetReloadsNothingButEndsTheModWheel)
{
    Prepared rig;
    auto& p = rig.p;
    p.useLibraryFolder (library());
    choose (p, "textureSet", "usva");
    settle (p);
    ASSERT_NE (p.texturePlayer.getCurrentSet(), nullptr);
    const int changes = p.texturePlayer.getChangeCount();

    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer wheel;
    wheel.addEvent (juce::MidiMessage::controllerEvent (5, 1, 64), 10);
    p.processBlock (block, wheel);
    EXPECT_TRUE (p.isTextureIntensityFromModWheel());

    choose (p, "textureSet", "usva");
    settle (p);
    EXPECT_FALSE (p.isTextureIntensityFromModWheel());
    EXPECT_EQ (p.texturePlayer.getChangeCount(), changes);

    choose (p, "textureSet", "slot7"); // no such folder: no set
    settle (p);
    EXPECT_EQ (p.texturePlayer.getCurrentSet(), nullptr);
}

TEST (LoaderRequests, WithoutALibraryNothingLoadsAndASwitchReloadsBoth)
{
    Prepared rig;
    auto& p = rig.p;
    ASSERT_TRUE (p.getLibraryPath().isEmpty());

    choose (p, "atmosBed", "iltarusko");
    choose (p, "textureSet", "iltarusko");
    settle (p);
    EXPECT_EQ (p.getAtmosBedIndex(), -1);
    EXPECT_EQ (p.getTextureSetIndex(), -1);
    EXPECT_FALSE (p.bedLoop.holdsLoop());
    EXPECT_FALSE (p.roomLoop.holdsLoop());

    p.useLibraryFolder (library());
    settle (p);
    EXPECT_EQ (bedFrames (p), 384000);
    EXPECT_NE (p.texturePlayer.getCurrentSet(), nullptr);
    EXPECT_TRUE (p.roomLoop.holdsLoop());

    // A library without ambience silences them all.
    const auto bare = TestSupport::freshFolder ("bare-library");
    library().getChildFile ("normal").copyDirectoryTo (bare.getChildFile ("normal"));
    p.useLibraryFolder (bare);
    settle (p);
    EXPECT_FALSE (p.bedLoop.holdsLoop());
    EXPECT_EQ (p.texturePlayer.getCurrentSet(), nullptr);
    EXPECT_FALSE (p.roomLoop.holdsLoop());
}

TEST (LoaderRequests, DestructionStopsTheLoadersWhileTheyRead)
{
    auto p = std::make_unique<VelmoProcessor>();
    p->useLibraryFolder (library());
    choose (*p, "atmosBed", "lumi"); // two minutes of audio to read
    choose (*p, "textureSet", "iltarusko");
    TestSupport::waitUntil ([&] { return p->areLoopLoadersBusy(); }, 2000);
    p.reset(); // waits for every loader thread, which gives up at its next chunk
    SUCCEED();
}
