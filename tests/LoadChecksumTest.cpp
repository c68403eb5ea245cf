#include "sampler/LoadChecksum.h"
#include "sampler/MicAligner.h"

#include "LoaderThread.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    /** The load as the load thread makes it (with the pool when `withPool`, a large bank then
        being built by its workers), microphones lined up. */
    LoadChecksum::Parts loadSums (const juce::File& root, bool withPool)
    {
        SamplerEngine engine;
        SamplerEngine::LoadResult result;
        bool ok = false;

        if (withPool)
            LoaderThread::runAndWait ([&] (juce::Thread& t) { ok = engine.loadBanks (root, "normal", result, &t); });
        else
            ok = engine.loadBanks (root, "normal", result, nullptr);

        EXPECT_TRUE (ok);
        MicAligner::alignMicrophones (result.sounds);
        return LoadChecksum::of (result);
    }
}

// The generated libraries load to the same sounds and sets, bit for bit, with the pool and
// serially, as they always have: the sums were taken from the load as it stood before the loaders
// decoded FLAC files themselves (velmo-load-checksum prints them for any library). The demo library
// has since gained four banks; without them it still loads as it did then.
TEST (LoadChecksum, GeneratedLibrariesLoadAsTheyAlwaysHave)
{
    struct Case
    {
        const char* profile;
        juce::StringArray without; // folders removed before the load
        uint64_t total, sounds;
    };

    const Case cases[] = {
        { "mini", {}, 0x468333b928757ffaull, 0x285dd08f9e110125ull },
        { "demo", { "sustainpedal", "unacorda", "halfspeed", "vinyl" }, 0x0330e8e7296cd7ecull, 0xe756d2e91a789db0ull },
        { "demo", {}, 0x3db3e793cfae98e2ull, 0x5cd0fe216b09bdb6ull },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.profile) + " without " + c.without.joinIntoString (" "));
        const auto root = TestSupport::freshFolder (c.profile);
        ASSERT_TRUE (TestSupport::makeLibrary (root, c.profile));

        for (const auto& folder : c.without)
            ASSERT_TRUE (root.getChildFile (folder).deleteRecursively());

        for (const bool withPool : { true, false })
        {
            const auto sums = loadSums (root, withPool);
            SCOPED_TRACE (LoadChecksum::describe (sums));
            EXPECT_EQ (sums.sounds, c.sounds) << (withPool ? "pool" : "serial");
            EXPECT_EQ (sums.total, c.total) << (withPool ? "pool" : "serial");
        }
    }
}

// Any change to a sound's samples, onset, offset, gain or range changes the sum.
TEST (LoadChecksum, EveryPartOfASoundCounts)
{
    const auto root = TestSupport::freshFolder ("checksum-parts");
    ASSERT_TRUE (TestSupport::makeLibrary (root, "mini"));

    SamplerEngine engine;
    SamplerEngine::LoadResult result;
    ASSERT_TRUE (engine.loadBanks (root, "normal", result, nullptr));
    const auto before = LoadChecksum::of (result).total;
    auto& sound = *dynamic_cast<PianoSound*> (result.sounds[1].get());

    const std::function<void (PianoSound&, int)> changes[] = {
        [] (PianoSound& s, int) { s.micBuffer[1].setSample (1, 1000, -s.micBuffer[1].getSample (1, 1000)); }, // twice restores it
        [] (PianoSound& s, int d) { s.onset[2] += d; },
        [] (PianoSound& s, int d) { s.micOffset[0] += d; },
        [] (PianoSound& s, int d) { s.micGain[1] += (float) d * 0.5f; },
        [] (PianoSound& s, int d) { s.keyHigh += d; },
        [] (PianoSound& s, int d) { s.velLow += d; },
    };

    for (const auto& change : changes)
    {
        change (sound, 1);
        EXPECT_NE (LoadChecksum::of (result).total, before);
        change (sound, -1);
        EXPECT_EQ (LoadChecksum::of (result).total, before);
    }
}
