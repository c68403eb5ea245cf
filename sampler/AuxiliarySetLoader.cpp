/*
 * Reads the library's smaller sample sets from disk: mechanical noises, movement loops, felt
 * recordings and release samples. The loaders share one path: check the folder, open each file,
 * read its start into the set's arena, and file it under a slot taken from its name; noises and
 * felt are also faded and scaled. Each returns a finished set that the caller owns, or null when
 * the folder is missing, nothing usable was read or the thread was seen to be asked to exit.
 * Single files that cannot be opened are skipped.
 */
#include "sampler/AuxiliarySetLoader.h"

#include "sampler/LevelMatcher.h"
#include "sampler/PianoSound.h"
#include "sampler/SampleFileOpener.h"

#include <algorithm>
#include <limits>

namespace
{
    /** Frames in `seconds` at a file's rate, for fades and length rules; 0 for a rate that is not positive. */
    int framesFor (double rate, double seconds)
    {
        if (! (rate > 0.0))
            return 0;

        // Capped before the cast, since converting a double beyond int's range is undefined. 0.004
        // s at 48 kHz gives 192.
        return (int) juce::jmin (rate * seconds, (double) std::numeric_limits<int>::max());
    }

    // Stands in for a zero, negative or NaN rate, so that the felt length rule still has something
    // to measure with: 0.45 s is then 43200 frames.
    double rateOr96k (double rate)
    {
        return rate > 0.0 ? rate : 96000.0;
    }

    /** Reads the first frames of a file whole, as the auxiliary sets do: at most `seconds` at the
        clamped rate and at most 8 channels, into the set's arena. */
    juce::AudioBuffer<float> readWhole (juce::AudioFormatReader& reader, double seconds, SampleArena& memory)
    {
        const int frames = PianoSound::framesWithin (reader.lengthInSamples, reader.sampleRate, seconds);
        const int channels = PianoSound::channelsOf (reader);

        juce::AudioBuffer<float> buffer;
        PianoSound::readStart (reader, buffer, channels, frames, true, &memory);

        return buffer;
    }

    // Expects n to be no more than the buffer's length. Callers pass at most a quarter of it,
    // which is 0 for buffers under four frames, and those get no ramp.
    void fadeIn (juce::AudioBuffer<float>& buffer, int n)
    {
        if (n >= 1)
            buffer.applyGainRamp (0, n, 0.0f, 1.0f);
    }

    // Ramps the last m frames, so m must not exceed the length or the start would be negative.
    // Callers stop at half, which keeps this ramp clear of the fade-in.
    void fadeOut (juce::AudioBuffer<float>& buffer, int m)
    {
        if (m >= 1)
            buffer.applyGainRamp (buffer.getNumSamples() - m, m, 1.0f, 0.0f);
    }

    /** One list of noise samples from a folder, in file-path order (the player picks samples by
        index, so the order must not depend on the file system). */
    bool loadNoiseFolder (const juce::File& folder, juce::AudioFormatManager& formats, NoiseKind kind, NoiseList& out,
                          bool keysMode, juce::Thread* thread, double fadeOutSeconds, SampleArena& memory)
    {
        if (! LibraryLayout::isExistingFolder (folder))
            return false;

        out.clear();
        // One list per register, indexed by registerOf(). This is done before the empty check, so
        // an existing folder without files still leaves three lists.
        out.resize (3);

        auto files = LibraryLayout::listSampleFiles (folder);

        if (files.isEmpty())
            return false;

        std::stable_sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
            return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0;
        });

        bool any = false;

        for (const auto& file : files)
        {
            // May leave a partly filled list. loadMechanicalNoises() asks the thread again at its
            // end and drops the whole set.
            if (thread != nullptr && thread->threadShouldExit())
                return false;

            const auto name = file.getFileNameWithoutExtension().toLowerCase();
            const auto reg = AuxiliarySetLoader::registerOf (name);

            // Key-down and key-up noises share one folder here, and each call keeps its half: "up"
            // anywhere in the lower-cased name means key-up, everything else is key-down.
            if (keysMode)
            {
                const bool isUp = name.contains ("up");

                if ((kind == NoiseKind::keyDown && isUp) || (kind == NoiseKind::keyUp && ! isUp))
                    continue;
            }

            auto reader = SampleFileOpener::openReader (formats, file, thread);

            if (reader == nullptr)
                continue;

            NoiseSample sample;
            sample.buffer = readWhole (*reader, 3.0, memory);
            sample.sampleRate = reader->sampleRate;

            const float peak = LevelMatcher::peakOf (sample.buffer);

            // Brings every noise to the same peak: one peaking at 0.4 gets a gain of 0.25. A
            // nearly silent file keeps its level, as the division would blow up its noise floor or
            // divide by zero.
            if (peak > 1.0e-5f)
                sample.buffer.applyGain (0.1f / peak);

            const int len = sample.buffer.getNumSamples();
            // The shares of the length protect short files. With 800 frames at 48 kHz the fade-in
            // keeps its 192 frames (the limit is 200), while a 25 ms fade-out of 1200 frames
            // shrinks to 400.
            fadeIn (sample.buffer, juce::jmin (framesFor (reader->sampleRate, 0.004), len / 4));
            fadeOut (sample.buffer, juce::jmin (framesFor (reader->sampleRate, fadeOutSeconds), len / 2));

            out[(size_t) reg].push_back (std::move (sample));
            any = true;
        }

        return any;
    }
}

//==============================================================================
SampleRegister AuxiliarySetLoader::registerOf (const juce::String& name)
{
    // The match is case-sensitive, so callers pass lower-cased names. A name holding both words
    // counts as low, and one with neither lands in the middle register.
    if (name.contains ("low"))
        return SampleRegister::low;

    if (name.contains ("high"))
        return SampleRegister::high;

    return SampleRegister::mid;
}

int AuxiliarySetLoader::feltBandOf (const juce::String& name)
{
    // The level must follow the first "v" of the name, in at most three characters.
    // "felt_low_v100" reads 100 and gives band 3; a name without a "v" gets the middle band.
    const int v = name.indexOfChar ('v');

    if (v < 0)
        return 2;

    const int level = LibraryLayout::readLeadingInt (name.substring (v + 1, v + 4));

    // The upper limits are inclusive: 30 is still band 0 and 31 is band 1; 104 is band 3 and 105
    // is band 4.
    if (level <= 30) return 0;
    if (level <= 55) return 1;
    if (level <= 84) return 2;
    if (level <= 104) return 3;
    return 4;
}

//==============================================================================
std::unique_ptr<MechanicalNoiseSet> AuxiliarySetLoader::loadMechanicalNoises (const juce::File& folder, juce::AudioFormatManager& formats,
                                                                              juce::Thread* thread)
{
    if (! LibraryLayout::isExistingFolder (folder))
        return nullptr;

    auto set = std::make_unique<MechanicalNoiseSet>();
    // The arena must exist before the first read, because the readers below place their samples in
    // it.
    set->arena = new SampleArena();
    auto& memory = *set->arena;
    bool any = false;

    // The operator |= evaluates its right side every time, so all folders are loaded; with a
    // short-circuiting || the first success would skip the rest. The second-last argument is the
    // fade-out in seconds, longer for the pedal noises.
    any |= loadNoiseFolder (folder.getChildFile ("hammer"), formats, NoiseKind::hammer, set->hammer, false, thread, 0.025, memory);
    any |= loadNoiseFolder (folder.getChildFile ("pedal"), formats, NoiseKind::pedal, set->pedal, false, thread, 0.18, memory);
    any |= loadNoiseFolder (folder.getChildFile ("pedalup"), formats, NoiseKind::pedal, set->pedalUp, false, thread, 0.18, memory);

    // One of the two folders is enough to choose this layout. "keys" is then ignored, and a
    // missing partner just leaves its own list unloaded.
    if (LibraryLayout::isExistingFolder (folder.getChildFile ("keydown"))
        || LibraryLayout::isExistingFolder (folder.getChildFile ("keyup")))
    {
        any |= loadNoiseFolder (folder.getChildFile ("keydown"), formats, NoiseKind::keyDown, set->keyDown, false, thread, 0.025, memory);
        any |= loadNoiseFolder (folder.getChildFile ("keyup"), formats, NoiseKind::keyUp, set->keyUp, false, thread, 0.025, memory);
    }
    else
    {
        const auto keys = folder.getChildFile ("keys");
        any |= loadNoiseFolder (keys, formats, NoiseKind::keyDown, set->keyDown, true, thread, 0.025, memory);
        any |= loadNoiseFolder (keys, formats, NoiseKind::keyUp, set->keyUp, true, thread, 0.025, memory);
    }

    // An interrupted folder returns false just like an empty one, so the thread is asked again
    // here; otherwise a half-read set could pass for a complete one.
    if (! any || (thread != nullptr && thread->threadShouldExit()))
        return nullptr;

    set->loaded = true;
    return set;
}

std::unique_ptr<MovementLoopSet> AuxiliarySetLoader::loadMovementLoops (const juce::File& folder, juce::AudioFormatManager& formats,
                                                                        juce::Thread* thread)
{
    if (! LibraryLayout::isExistingFolder (folder))
        return nullptr;

    auto set = std::make_unique<MovementLoopSet>();
    set->arena = new SampleArena();
    // The position in this list is the slot in the set: 0 low, 1 mid, 2 high.
    static constexpr const char* names[] = { "low", "mid", "high" };

    for (size_t index = 0; index < 3; ++index)
    {
        if ((thread != nullptr && thread->threadShouldExit()))
            return nullptr;

        auto file = folder.getChildFile (juce::String (names[index]) + ".wav");

        // FLAC is tried only when there is no WAV file. A WAV that exists but cannot be opened
        // leaves the slot empty.
        if (! LibraryLayout::isExistingFile (file))
            file = folder.getChildFile (juce::String (names[index]) + ".flac");

        if (! LibraryLayout::isExistingFile (file))
            continue;

        auto reader = SampleFileOpener::openReader (formats, file, thread);

        if (reader == nullptr)
            continue;

        auto buffer = readWhole (*reader, 30.0, *set->arena);

        if (buffer.getNumSamples() < 4)
            continue;

        set->buffers[index] = std::move (buffer);
        set->loaded[index] = true;
        // The set keeps a single rate for its loops, that of the last one read.
        set->sampleRate = rateOr96k (reader->sampleRate);
    }

    // One loop is enough for a set; the loaded flags tell which slots are filled.
    if (! set->loaded[0] && ! set->loaded[1] && ! set->loaded[2])
        return nullptr;

    return set;
}

std::unique_ptr<FeltSampleSet> AuxiliarySetLoader::loadFeltSet (const juce::File& felt, juce::AudioFormatManager& formats,
                                                                juce::Thread* thread)
{
    if (! LibraryLayout::isExistingFolder (felt))
        return nullptr;

    auto folder = felt.getChildFile ("close");

    // Folders are chosen by existence, not content: "close", then "omni", then the felt folder
    // itself. An empty "close" folder therefore ends in null even if "omni" holds files.
    if (! LibraryLayout::isExistingFolder (folder))
        folder = felt.getChildFile ("omni");

    if (! LibraryLayout::isExistingFolder (folder))
        folder = felt;

    auto set = std::make_unique<FeltSampleSet>();
    set->arena = new SampleArena();
    float loudest = 0.0f;

    for (const auto& file : LibraryLayout::listSampleFiles (folder))
    {
        if ((thread != nullptr && thread->threadShouldExit()))
            return nullptr;

        // Lower-cased because both name readers below look for lower-case markers.
        const auto name = file.getFileNameWithoutExtension().toLowerCase();
        const auto reg = registerOf (name);
        const int band = feltBandOf (name);

        auto reader = SampleFileOpener::openReader (formats, file, thread);

        if (reader == nullptr)
            continue;

        FeltSample sample;
        sample.sampleRate = rateOr96k (reader->sampleRate);
        sample.buffer = readWhole (*reader, 2.0, *set->arena);

        const int len = sample.buffer.getNumSamples();

        // Recordings under 0.45 s (21600 frames at 48 kHz) are dropped. The stored rate is used,
        // as the reader's own may be unusable and would make the limit 0.
        if (len < 4 || len < framesFor (sample.sampleRate, 0.45))
            continue;

        static constexpr int referenceNotes[] = { 36, 60, 84 };
        // Indexed by the register's value, so the notes must stay in the enum's order.
        sample.referenceNote = referenceNotes[(int) reg];

        fadeIn (sample.buffer, juce::jmin (len / 4, framesFor (sample.sampleRate, 0.003)));
        fadeOut (sample.buffer, juce::jmin (len / 2, framesFor (sample.sampleRate, 0.02)));

        // Measured after the fades, so it is the peak that will be heard. A loudest middle peak of
        // 0.48 later scales the whole set by 0.12 / 0.48 = 0.25; without a middle recording the
        // levels stay as read.
        if (reg == SampleRegister::mid)
            loudest = juce::jmax (loudest, LevelMatcher::peakOf (sample.buffer));

        set->lists[(size_t) reg][(size_t) band].push_back (std::move (sample));
        set->loaded = true;
    }

    if (! set->loaded)
        return nullptr;

    // The level comes from the middle register alone and applies to all, keeping the registers' balance.
    if (loudest > 1.0e-5f)
        for (auto& bands : set->lists)
            for (auto& list : bands)
                for (auto& sample : list)
                    sample.buffer.applyGain (0.12f / loudest);

    return set;
}

std::unique_ptr<ReleaseTable> AuxiliarySetLoader::loadReleaseTable (const juce::File& release, juce::AudioFormatManager& formats,
                                                                    int micMask, juce::Thread* thread)
{
    // The close folder serves as the index for all microphones: its file names decide which
    // releases exist, so it is required even when the mask leaves the close microphone out.
    const auto closeFolder = release.getChildFile (LibraryLayout::micFolderName (MicId::close));

    if (! LibraryLayout::isExistingFolder (closeFolder))
        return nullptr;

    auto table = std::make_unique<ReleaseTable>();
    table->arena = new SampleArena();

    for (const auto& file : LibraryLayout::listSampleFiles (closeFolder))
    {
        if ((thread != nullptr && thread->threadShouldExit()))
            return nullptr;

        int note = 0, velocity = 0, roundRobin = 0;

        // Only the first round robin of each note and velocity is used. The note limit guards the
        // index into the table's notes.
        if (! LibraryLayout::parseSampleFileName (file.getFileNameWithoutExtension(), note, velocity, roundRobin)
            || note >= 128 || roundRobin != 1)
            continue;

        ReleaseSample sample;
        sample.velocity = velocity;
        sample.sampleRate = 96000.0;
        bool any = false;

        for (int m = 0; m < PianoSound::numMics; ++m)
        {
            const auto mic = (MicId) m;

            if (! LibraryLayout::hasMic (micMask, mic))
                continue;

            // The same recording from another microphone is looked up by the close file's name. An
            // empty File means there is none, and that microphone stays marked as not present.
            const auto micFile = LibraryLayout::findMicSibling (file, release.getChildFile (LibraryLayout::micFolderName (mic)));

            if (micFile == juce::File())
                continue;

            auto reader = SampleFileOpener::openReader (formats, micFile, thread);

            if (reader == nullptr)
                continue;

            sample.mics[(size_t) m] = readWhole (*reader, 5.0, *table->arena);
            sample.present[(size_t) m] = true;
            // A release sample has one rate for all its microphones, and the last one read sets
            // it.
            sample.sampleRate = rateOr96k (reader->sampleRate);
            any = true;
        }

        // A release stays out of the table when none of the wanted microphones could be read, so
        // no entry is without audio.
        if (any)
        {
            table->notes[(size_t) note].push_back (std::move (sample));
            table->loaded = true;
        }
    }

    if (! table->loaded)
        return nullptr;

    // Leaves each note's releases in rising velocity whatever order the files were listed in;
    // equal velocities keep their listing order because the sort is stable.
    for (auto& list : table->notes)
        std::stable_sort (list.begin(), list.end(), [] (const ReleaseSample& a, const ReleaseSample& b) {
            return a.velocity < b.velocity;
        });

    return table;
}
