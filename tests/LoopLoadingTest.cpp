/*
 * Loads real and generated audio files and checks what reaches the loop players. The first half
 * calls loadLoopBuffer directly and measures the returned buffer: its length, rate, level, offset
 * and filtering, or that nothing is returned. The second half runs the two background loaders
 * against real players. There each check follows the same order: start a load, wait until the
 * loader is idle, render a few blocks so that the player adopts what was published, then look at
 * the player's current loop.
 */
#include "render/LoopLoading.h"
#include "render/AtmosBedLoader.h"
#include "render/NoiseLoopLoader.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
    juce::File miniLibrary() { return TestSupport::sharedLibrary(); }

    struct Formats
    {
        Formats()
        {
            manager.registerBasicFormats();
            // The manager takes ownership of the stub format and deletes it. The stub lets a test
            // claim a sample rate, such as zero, for a file without writing real audio.
            manager.registerFormat (new TestSupport::StubFormat(), false);
        }
        juce::AudioFormatManager manager;
    };

    std::unique_ptr<LoopBuffer> load (const juce::File& file, double ridingDb = 0.0, double highPassHz = 0.0,
                                      juce::Thread* thread = nullptr)
    {
        Formats f;
        return LoopLoading::loadLoopBuffer (file, f.manager, thread, ridingDb, highPassHz);
    }

    // Pools the samples of all channels into one mean, so a loud and a quiet channel together give
    // the level of the whole loop. The sum runs in double, since a long loop adds up hundreds of
    // thousands of small squares.
    double rms (const juce::AudioBuffer<float>& b)
    {
        double sum = 0.0;
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                sum += (double) b.getSample (c, i) * b.getSample (c, i);
        return std::sqrt (sum / (b.getNumChannels() * b.getNumSamples()));
    }

    /** Amplitude of the component at `hz` in channel 0 (correlation with a sine and a cosine). */
    double amplitudeAt (const juce::AudioBuffer<float>& b, double rate, double hz, int from)
    {
        // Correlating with both a sine and a cosine makes the result independent of the tone's
        // phase. Another tone cancels out when the stretch holds whole periods of both: 72000
        // samples at 48 kHz hold 75 periods of 50 Hz and 1500 of 1 kHz.
        double s = 0.0, c = 0.0;
        const int n = b.getNumSamples() - from;
        for (int i = from; i < b.getNumSamples(); ++i)
        {
            const double w = juce::MathConstants<double>::twoPi * hz * i / rate;
            s += b.getSample (0, i) * std::sin (w);
            c += b.getSample (0, i) * std::cos (w);
        }
        return 2.0 * std::sqrt (s * s + c * c) / n;
    }

    /** A fixture file written for one test: `fill` gets each frame's index and channel. */
    juce::File writeFixture (const juce::String& name, int channels, int frames, double rate,
                             const std::function<float (int, int)>& fill, int bits = 16)
    {
        juce::AudioBuffer<float> audio (channels, frames);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                audio.setSample (c, i, fill (i, c));

        const auto file = TestSupport::freshFolder ("fixture").getChildFile (name);
        // EXPECT reports a failed write and goes on; ASSERT would not compile here, as it returns
        // without a value.
        EXPECT_TRUE (TestSupport::writeWav (file, audio, rate, bits));
        return file;
    }

    // Seeds a generator from the frame and channel, so a sample's value does not depend on the
    // order in which the fixture is filled. Values run from -0.1 up to 0.1, and frame 1 uses seed
    // 7919 on the left and 7920 on the right.
    float noiseAt (int i, int c)
    {
        juce::Random r ((juce::int64) i * 7919 + c);
        return r.nextFloat() * 0.2f - 0.1f;
    }

}

//==============================================================================
TEST (LoopLoading, LengthsChannelsAndRatesAreKeptOrCapped)
{
    struct Case
    {
        const char* name;
        juce::File file;
        int frames;
        int channels;
        double rate;
    };
    const auto lib = miniLibrary();

    // The long files show the cap to be 120 s, counted at no less than 8 kHz. At 9 kHz that is 120
    // * 9000 = 1080000 frames, while a 4 kHz file may keep 120 * 8000 = 960000, which is 240 s of
    // it.
    const Case cases[] = {
        { "8 s stereo bed", lib.getChildFile ("atmos/beds/iltarusko.flac"), 384000, 2, 48000.0 },
        { "mono at 44.1 kHz", lib.getChildFile ("atmos/beds/unohdus.wav"), 220500, 1, 44100.0 },
        { "96 kHz keeps its rate", lib.getChildFile ("noise/tape.wav"), 240000, 1, 96000.0 },
        { "125 s at 8 kHz cut to 120 s", lib.getChildFile ("atmos/beds/lumi.flac"), 960000, 1, 8000.0 },
        { "below 8 kHz: 960000 frames", writeFixture ("slow.wav", 1, 970000, 4000.0, noiseAt), 960000, 1, 4000.0 },
        { "120 s at 9 kHz", writeFixture ("nine.wav", 1, 1090000, 9000.0, noiseAt), 1080000, 1, 9000.0 },
        { "three channels keep two", writeFixture ("three.wav", 3, 48000, 48000.0, noiseAt), 48000, 2, 48000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto loop = load (c.file);
        ASSERT_NE (loop, nullptr);
        EXPECT_EQ (loop->audio.getNumSamples(), c.frames);
        EXPECT_EQ (loop->audio.getNumChannels(), c.channels);
        EXPECT_EQ (loop->sampleRate, c.rate);
        // None of these files has peaks high enough to hold the gain back, so they reach the
        // target RMS of 0.2 whatever their length or rate.
        EXPECT_NEAR (rms (loop->audio), 0.2, 1e-4);
    }
}

TEST (LoopLoading, UnusableFilesGiveNothing)
{
    const auto lib = miniLibrary();
    auto zeroRate = writeFixture ("zero-rate.wav", 1, 48000, 48000.0, noiseAt);

    const auto stubs = TestSupport::freshFolder ("stubs");
    const auto text = TestSupport::freshFolder ("text").getChildFile ("not-audio.wav");
    text.replaceWithText ("hello");

    struct Case
    {
        const char* name;
        juce::File file;
    };
    // The limits are tested from both sides: 47999 frames at 48 kHz are refused here and 48000
    // accepted below. A stub with a valid rate is accepted below too, so it is the rate that makes
    // the other two fail.
    const Case cases[] = {
        { "0.8 s", lib.getChildFile ("atmos/beds/sade.flac") },
        { "missing", lib.getChildFile ("atmos/beds/usva.flac") },
        { "a folder", lib.getChildFile ("atmos/beds") },
        { "not audio", text },
        { "rate 0", TestSupport::writeStub (stubs.getChildFile ("zero.stub"), 0.0, 96000, 2) },
        { "negative rate", TestSupport::writeStub (stubs.getChildFile ("negative.stub"), -48000.0, 96000, 2) },
        { "one frame short of a second", writeFixture ("short.wav", 1, 47999, 48000.0, noiseAt) },
    };

    for (const auto& c : cases)
        EXPECT_EQ (load (c.file), nullptr) << c.name;

    // This bed loads without trouble when no thread is passed, so the null result comes from the
    // exit request alone.
    TestSupport::ExitRequested exiting;
    EXPECT_EQ (load (lib.getChildFile ("atmos/beds/iltarusko.flac"), 0.0, 0.0, &exiting), nullptr);
    EXPECT_NE (load (writeFixture ("exactly-a-second.wav", 1, 48000, 48000.0, noiseAt)), nullptr);
    EXPECT_NE (load (TestSupport::writeStub (stubs.getChildFile ("fine.stub"), 48000.0, 96000, 2)), nullptr);
}

TEST (LoopLoading, ConditioningRemovesDcAndNonFiniteSamplesAndNormalises)
{
    // Noise on a DC offset, with NaN and infinity in it (a float file).
    const auto dirty = writeFixture (
        "dirty.wav", 2, 96000, 48000.0, [] (int i, int c) {
            if (i == 1000) return std::numeric_limits<float>::quiet_NaN();
            if (i == 2000) return std::numeric_limits<float>::infinity();
            // The offset is three times the noise's peak, so it would dominate the RMS if it
            // stayed. A single NaN left in place would turn the sums, and with them the whole
            // loop's gain, into NaN.
            return 0.3f + noiseAt (i, c);
        },
        32);

    const auto loop = load (dirty);
    ASSERT_NE (loop, nullptr);

    for (int c = 0; c < 2; ++c)
    {
        double sum = 0.0;
        for (int i = 0; i < loop->audio.getNumSamples(); ++i)
        {
            ASSERT_TRUE (std::isfinite (loop->audio.getSample (c, i)));
            sum += loop->audio.getSample (c, i);
        }
        // Each channel is checked by itself, as opposite offsets on left and right would cancel in
        // a common mean.
        EXPECT_NEAR (sum / loop->audio.getNumSamples(), 0.0, 1e-6);
    }

    EXPECT_NEAR (rms (loop->audio), 0.2, 1e-4);

    // A few clicks in silence: the RMS would need a gain that takes the peak past 1.7.
    const auto clicks = load (writeFixture ("clicks.wav", 1, 48000, 48000.0,
                                            [] (int i, int) { return i % 12000 == 0 ? 0.5f : 0.0f; }));
    ASSERT_NE (clicks, nullptr);
    // Four clicks of 0.5 in 48000 samples have an RMS of about 0.0046. Reaching 0.2 would take a
    // gain of 44 and a peak of 22, so the peak limit decides: the gain stops near 3.4.
    EXPECT_NEAR (clicks->audio.getMagnitude (0, 48000), 1.7f, 1e-4f);
    EXPECT_LT (rms (clicks->audio), 0.2);
}

TEST (LoopLoading, HighPassIsFourthOrderButterworth)
{
    const double rate = 48000.0;
    const auto file = writeFixture ("two-tones.wav", 1, 96000, rate, [rate] (int i, int) {
        const double t = i / rate;
        return (float) (0.3 * std::sin (juce::MathConstants<double>::twoPi * 50.0 * t)
                        + 0.3 * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * t));
    });

    const auto loop = load (file, 0.0, 100.0);
    ASSERT_NE (loop, nullptr);
    // clang-format off
    const int settled = 24000;   // past the filters' start
    // Taking the ratio to the 1 kHz tone cancels the normalising gain. A second-order Butterworth
    // high-pass at 100 Hz takes 10 * log10 (1 + 2^4) = 12.3 dB off at 50 Hz, and the expected 24.6
    // dB is that twice, as two such filters in series give.
    const double ratioDb = 20.0 * std::log10 (amplitudeAt (loop->audio, rate, 50.0, settled)
                                              / amplitudeAt (loop->audio, rate, 1000.0, settled));
    // clang-format on
    EXPECT_NEAR (ratioDb, -24.6, 0.3);
}

TEST (LoopLoading, RidingHoldsALoudMomentNearTheMedianLevel)
{
    const auto lib = miniLibrary();
    const auto ridden = load (lib.getChildFile ("noise/room.flac"), 3.0, 100.0);
    const auto plain = load (lib.getChildFile ("noise/room.flac"), 0.0, 100.0);
    ASSERT_NE (ridden, nullptr);
    ASSERT_NE (plain, nullptr);
    EXPECT_GT (rms (ridden->audio), 0.19); // the ridden swell's peaks leave room for nearly all the gain

    // The 20 ms RMS of the channels' mean, every millisecond.
    auto envelope = [] (const juce::AudioBuffer<float>& b) {
        std::vector<double> env;
        // Each window is 960 samples or 20 ms long and ends at k; moving on by 48 samples gives
        // one entry per millisecond.
        for (int k = 960; k < b.getNumSamples(); k += 48)
        {
            double sum = 0.0;
            for (int i = k - 960; i < k; ++i)
            {
                const double m = 0.5 * (b.getSample (0, i) + b.getSample (1, i));
                sum += m * m;
            }
            env.push_back (std::sqrt (sum / 960));
        }
        return env;
    };

    // The burst swells in over 3.0 .. 3.05 s, holds until 3.15 s and swells out by 3.2 s. The ride
    // follows a 20 ms RMS, and so does this measure: the plateau is held to 3 dB over the median.
    for (const auto* loop : { ridden.get(), plain.get() })
    {
        auto env = envelope (loop->audio);
        // These entries end between 3.09 s and 3.149 s, so their windows start at 3.07 s or later
        // and lie wholly on the plateau. The peak has to be read first, because nth_element below
        // reorders the entries.
        const double burst = *std::max_element (env.begin() + 3070, env.begin() + 3130); // entry j: 20 + j ms
        std::nth_element (env.begin(), env.begin() + (long) env.size() / 2, env.end());
        const double overMedianDb = 20.0 * std::log10 (burst / env[env.size() / 2]);

        // The plain loop is the control: without a burst well above its median, the ridden loop
        // would pass its limit even if riding did nothing.
        if (loop == ridden.get())
            EXPECT_LT (overMedianDb, 3.5); // 3 dB, and the noise of a 20 ms measure
        else
            EXPECT_GT (overMedianDb, 17.0); // the burst as recorded
    }
}

//==============================================================================
namespace
{
    struct Players
    {
        LoopPlayer vinyl, tape, room, bed;
        juce::Random random { 1 };

        /** Renders two blocks: a published change is faded and adopted. */
        void settle()
        {
            juce::AudioBuffer<float> block (2, 64);
            // A player changes its current loop only while rendering, so a test that has waited
            // for the loader must still render before it reads the loop. The rendered sound itself
            // is not looked at.
            for (auto* p : { &vinyl, &tape, &room, &bed })
                for (int i = 0; i < 3; ++i)
                    p->render (block, random, 0.5f);
        }

        // Reports 0 for a player without a loop, so a table of cases can write silence as a
        // length.
        static int frames (const LoopPlayer& p) { return p.getCurrent() != nullptr ? p.getCurrent()->audio.getNumSamples() : 0; }
    };

    std::unique_ptr<LoopBuffer> someLoop()
    {
        auto loop = std::make_unique<LoopBuffer>();
        loop->audio.setSize (1, 48000);
        loop->audio.clear();
        loop->sampleRate = 48000.0;
        return loop;
    }
}

TEST (NoiseLoopLoader, LoadsTheThreeLoopsAndSilencesMissingOnes)
{
    Players p;
    // Declared after the players it publishes to, so it is destroyed before them.
    NoiseLoopLoader loader (p.vinyl, p.tape, p.room);

    loader.start (miniLibrary());
    ASSERT_TRUE (TestSupport::waitUntil ([&] { return ! loader.isLoading(); }));
    p.settle();
    EXPECT_EQ (Players::frames (p.vinyl), 144000);
    EXPECT_EQ (Players::frames (p.tape), 240000);
    EXPECT_EQ (Players::frames (p.room), 288000); // only a FLAC file: found by the wildcard search
    EXPECT_EQ (p.tape.getCurrent()->sampleRate, 96000.0);

    // A library without a noise folder silences all three.
    loader.start (TestSupport::freshFolder ("no-noise"));
    // The players still hold the loops of the first library here, so ending up empty shows that
    // the loader took them away.
    ASSERT_TRUE (TestSupport::waitUntil ([&] { return ! loader.isLoading(); }));
    p.settle();
    EXPECT_FALSE (p.vinyl.holdsLoop());
    EXPECT_FALSE (p.tape.holdsLoop());
    EXPECT_FALSE (p.room.holdsLoop());
}

TEST (AtmosBedLoader, TheNewestRequestWinsAndFailuresSilenceTheBed)
{
    Players p;
    AtmosBedLoader loader (p.bed);
    const auto beds = AtmosBedLoader::bedsFolder (miniLibrary());

    struct Case
    {
        const char* name;
        int frames;
    };
    const Case cases[] = {
        { "iltarusko", 384000 }, // the .flac, not the decoy .wav
        { "unohdus", 220500 },   // only a .wav: the wildcard search
        { "sade", 0 },           // too short
        { "usva", 0 },           // no such bed
        { "", 0 },               // none
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from a playing loop of 48000 frames, a length no case expects. A result
        // of 0 then means the loader silenced the bed, not that nothing ever arrived.
        p.bed.publish (someLoop());
        p.settle();
        loader.load (beds, c.name);
        ASSERT_TRUE (TestSupport::waitUntil ([&] { return ! loader.isLoading(); }));
        p.settle();
        EXPECT_EQ (Players::frames (p.bed), c.frames);
    }

    // A long read is stopped by the next request, which is the bed heard in the end.
    loader.load (beds, "lumi");
    loader.load (beds, "unohdus");
    ASSERT_TRUE (TestSupport::waitUntil ([&] { return ! loader.isLoading(); }));
    p.settle();
    EXPECT_EQ (Players::frames (p.bed), 220500);
    // With nothing left pending, the two-minute bed cannot turn up in a later block.
    EXPECT_FALSE (p.bed.publication().hasPending());
}

TEST (AtmosBedLoader, DestructionStopsAThreadThatIsReading)
{
    // The player stands outside the inner scope so that it outlives the loader, whose thread
    // publishes to it.
    LoopPlayer bed;
    {
        AtmosBedLoader loader (bed);
        loader.load (AtmosBedLoader::bedsFolder (miniLibrary()), "lumi");
        EXPECT_TRUE (loader.isLoading());
    } // waits for the thread, which gives up at its next chunk
    // Reaching this line is the test: a destructor that never returned would hang before it.
    SUCCEED();
}
