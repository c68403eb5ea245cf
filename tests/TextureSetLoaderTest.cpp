#include "render/TextureSetLoader.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    juce::File textures() { return TestSupport::sharedLibrary().getChildFile ("atmos/textures"); }

    std::unique_ptr<TextureSet> read (const juce::File& folder, juce::Thread* thread = nullptr)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();

        return TextureSetLoader::readSet (folder, formats, thread);
    }

    float peakOf (const TextureSet& set)
    {
        float peak = 0.0f;
        for (const auto& zone : set.zones)
            if (zone != nullptr)
                peak = std::max (peak, zone->audio.getMagnitude (0, zone->length));
        return peak;
    }

}

TEST (TextureSetLoader, FileNamesChooseZones)
{
    struct Case
    {
        const char* name;
        int zone;
    };
    const Case cases[] = {
        { "n24", 0 },
        { "n60", 12 },
        { "n96", 24 },
        { "n60_soft", 12 },
        { "n0601", 12 },
        { "n066", 14 },
        { "n61", -1 },
        { "n100", -1 },
        { "n21", -1 },
        { "N60", -1 },
        { "x60", -1 },
        { "n", -1 },
        { "n-3", -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (TextureSetLoader::zoneOfFileName (c.name), c.zone) << c.name;
}

TEST (TextureSetLoader, ReadsTheGeneratedSetByItsRules)
{
    const auto set = read (textures().getChildFile ("iltarusko"));
    ASSERT_NE (set, nullptr);
    EXPECT_TRUE (set->loaded);

    // The seven zone files, plus n66_soft (66) and n0691 (69); n60.flac wins over the longer n60.wav;
    // n61, n100, N63, ._n72, n75 (3.9 s) and old/n78 are not read.
    const int frames = (int) std::lround (4.5 * 22050.0);
    const std::vector<int> present { 0, 4, 8, 12, 14, 15, 16, 20, 24 };

    for (int z = 0; z < TextureSet::numZones; ++z)
    {
        const bool expected = std::find (present.begin(), present.end(), z) != present.end();
        ASSERT_EQ (set->zones[(size_t) z] != nullptr, expected) << "zone " << z;

        if (! expected)
            continue;

        const auto& zone = *set->zones[(size_t) z];
        EXPECT_EQ (zone.note, 24 + 3 * z);
        EXPECT_EQ (zone.length, frames);
        EXPECT_EQ (zone.sampleRate, 22050.0);
        EXPECT_EQ (zone.loopStart, 5512); // a quarter second
    }

    EXPECT_EQ (set->zones[0]->audio.getNumChannels(), 1);
    EXPECT_EQ (set->zones[4]->audio.getNumChannels(), 2);

    // Nearest zones, the lower on a tie.
    struct Near
    {
        int zone, nearest;
    };
    for (const auto n : { Near { 2, 0 }, Near { 3, 4 }, Near { 13, 12 }, Near { 17, 16 }, Near { 18, 16 },
                          Near { 19, 20 }, Near { 22, 20 }, Near { 12, 12 } })
        EXPECT_EQ (set->nearestZone[(size_t) n.zone], n.nearest) << "zone " << n.zone;

    // One gain for the whole set: its loudest sample peaks at 0.5.
    EXPECT_NEAR (peakOf (*set), 0.5f, 1e-5f);
}

TEST (TextureSetLoader, JousetIsFiveDecibelsLouderThanTheSameRecordings)
{
    const auto usva = read (textures().getChildFile ("usva"));
    const auto jouset = read (textures().getChildFile ("jouset"));
    ASSERT_NE (usva, nullptr);
    ASSERT_NE (jouset, nullptr);
    EXPECT_NEAR (peakOf (*usva), 0.5f, 1e-5f);
    EXPECT_NEAR (jouset->zones[12]->audio.getSample (0, 1000) / usva->zones[12]->audio.getSample (0, 1000),
                 1.7782794f, 1e-4f);
}

TEST (TextureSetLoader, FoldersWithoutUsableRecordingsGiveNoSet)
{
    TestSupport::ExitRequested exiting;
    EXPECT_EQ (read (textures().getChildFile ("lumi")), nullptr);  // readme only
    EXPECT_EQ (read (textures().getChildFile ("slot7")), nullptr); // missing
    EXPECT_EQ (read (juce::File()), nullptr);
    EXPECT_EQ (read (textures().getChildFile ("iltarusko"), &exiting), nullptr);
}

TEST (TextureSetLoader, CleansAndLoopsEachRecording)
{
    // Stand-in files: a DC offset, a NaN at frame 10. A reader that reports no usable rate gets 48000
    // for every rule of its file (four-second minimum, twenty-second cap, chunk size), so a file
    // longer than four seconds at 48000 loads instead of hanging the thread.
    const auto folder = TestSupport::freshFolder ("texture-stubs");
    TestSupport::writeStub (folder.getChildFile ("n60.wav"), 0.0, 201600, 1);     // 4.2 s at 48000
    TestSupport::writeStub (folder.getChildFile ("n63.wav"), -1.0, 1200000, 1);   // capped at 20 s
    TestSupport::writeStub (folder.getChildFile ("n66.wav"), 0.0, 180000, 1);     // 3.75 s: too short
    TestSupport::writeStub (folder.getChildFile ("n69.wav"), 44100.0, 180000, 1); // 4.08 s at 44.1 kHz

    juce::AudioFormatManager formats;
    formats.registerFormat (new TestSupport::StubFormat ({ ".wav" }), true);
    const auto set = TextureSetLoader::readSet (folder, formats, nullptr);
    ASSERT_NE (set, nullptr);
    auto readOne = [&] (const juce::String& name) { return set->zones[(size_t) TextureSetLoader::zoneOfFileName (name)].get(); };

    struct Case
    {
        const char* name;
        int frames;
        double rate;
    };
    for (const auto c : { Case { "n60", 201600, 48000.0 }, Case { "n63", 960000, 48000.0 }, Case { "n66", 0, 0.0 },
                          Case { "n69", 180000, 44100.0 } })
    {
        SCOPED_TRACE (c.name);
        const auto* zone = readOne (c.name);
        ASSERT_EQ (zone != nullptr, c.frames > 0);

        if (zone == nullptr)
            continue;

        EXPECT_EQ (zone->length, c.frames);
        EXPECT_EQ (zone->sampleRate, c.rate);
        EXPECT_EQ (zone->loopStart, (int) (c.rate * 0.25));

        double sum = 0.0;
        for (int i = 0; i < zone->length; ++i)
        {
            ASSERT_TRUE (std::isfinite (zone->audio.getSample (0, i)));
            sum += zone->audio.getSample (0, i);
        }
        EXPECT_LT (std::abs (sum / zone->length) / zone->audio.getMagnitude (0, zone->length), 0.01);

        // The tail runs into the head: the last frame continues where the loop restarts.
        const float last = zone->audio.getSample (0, zone->length - 1);
        const float beforeLoopStart = zone->audio.getSample (0, zone->loopStart - 1);
        EXPECT_NEAR (last, beforeLoopStart, 0.02f * zone->audio.getMagnitude (0, zone->length));
    }
}
