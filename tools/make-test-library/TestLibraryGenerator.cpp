/*
 * Builds synthetic piano sample libraries on disk from a profile name and a seed. The profile's
 * table row is expanded into a plan, a flat list of jobs holding a path, a format and either raw
 * bytes or a closure that will render the audio; nothing is rendered at that stage. The generator
 * then vets the target folder, clears an earlier library, writes a marker, creates the folders,
 * and lets a pool of threads take jobs off the plan by a shared counter. Each job is rendered into
 * a float buffer, encoded in memory and saved in one write. The plan must be complete before the
 * threads start, as they read it without a lock.
 */
#include "TestLibraryGenerator.h"
#include "SampleSynthesis.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

using Format = TestLibraryGenerator::Format;
using FileJob = TestLibraryGenerator::FileJob;
using Plan = TestLibraryGenerator::Plan;
using SampleSynthesis::PianoNote;

namespace
{
    // Serves as the default rate of a job and as the reference against which pianoNote converts
    // its delays.
    constexpr double sampleRate = TestLibraryGenerator::kSampleRate;

    //==============================================================================
    // Names of the on-disk layout, kept here on their own so that the generator checks the loader
    // rather than sharing its mistakes.
    const char* const bankNames[] = { "normal", "sustainpedal", "unacorda", "halfspeed", "vinyl" };
    // Position matters: a microphone number indexes both this table and micTones, as a bank number
    // indexes bankNames and bankTones. Reordering one table alone would put the wrong sound under
    // a name.
    const char* const micNames[] = { "close", "overhead", "room" };
    // Also names the three movement loops, where the index is a layer.
    const char* const registerNames[] = { "low", "mid", "high" };
    // Indexed by pitch class, so there must be twelve entries starting at C. The spelling mixes
    // sharps and flats and ends up in the file names.
    const char* const pitchNames[] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };

    juce::String noteName (int note)
    {
        // The doubled modulo keeps the pitch class in 0..11 for negative notes too. Taking it off
        // before the division leaves an exact multiple of 12, so nothing is rounded: 21 has class
        // 9, (21 - 9) / 12 - 1 = 0, giving A0, and 60 gives C4.
        return juce::String (pitchNames[((note % 12) + 12) % 12]) + juce::String ((note - (((note % 12) + 12) % 12)) / 12 - 1);
    }

    // For example, note 63, velocity 80 and round robin 2 give "Eb4_v80_rr2".
    juce::String sampleName (int note, int velocity, int roundRobin)
    {
        return noteName (note) + "_v" + juce::String (velocity) + "_rr" + juce::String (roundRobin);
    }

    juce::String extensionOf (Format format)
    {
        // Anything but FLAC yields ".wav", even bytes and folder, so callers must pass an audio
        // format.
        return format == Format::flac16 || format == Format::flac24 ? ".flac" : ".wav";
    }

    //==============================================================================
    /** How a bank colours the same note. */
    struct BankTone
    {
        // A lowPassHz of 0 stands for no limit, which pianoNote relies on when it merges bank and
        // microphone.
        double level, brightness, lowPassHz, highPassHz, decayScale, hammerScale;
    };

    // Rows follow the order of bankNames. The sustainpedal row differs from normal in level alone,
    // which is what lets addBankNotes derive those files from the normal audio by a gain; any
    // other difference put here would be absent from such copies.
    constexpr BankTone bankTones[] = {
        { 1.0, 0.0, 0.0, 0.0, 1.0, 1.0 },                                           // normal
        { TestLibraryGenerator::kSustainPedalLevelRatio, 0.0, 0.0, 0.0, 1.0, 1.0 }, // sustainpedal: normal, louder
        { 0.6, 0.35, 0.0, 0.0, 1.1, 0.7 },                                          // unacorda
        { 0.8, 0.3, 0.0, 0.0, 1.8, 0.5 },                                           // halfspeed
        { 0.7, 0.0, 5000.0, 120.0, 1.0, 0.8 },                                      // vinyl
    };

    /** Where a microphone hears the note: later, quieter and darker with distance. */
    struct MicTone
    {
        // Counted in frames at the default sampleRate; pianoNote rescales it for other rates.
        int delayFrames;
        double level, lowPassHz;
    };

    // Rows follow the order of micNames. The close microphone is the reference, with no delay,
    // full level and no low pass.
    constexpr MicTone micTones[] = {
        { 0, 1.0, 0.0 },
        { TestLibraryGenerator::kOverheadDelayFrames, TestLibraryGenerator::kOverheadLevel, 6000.0 },
        { TestLibraryGenerator::kRoomDelayFrames, TestLibraryGenerator::kRoomLevel, 2500.0 },
    };

    // Combines the tone of a bank and a microphone with one strike of a key. bank and mic index
    // the tables unchecked, so they must be 0..4 and 0..2.
    PianoNote pianoNote (uint64_t seed, int note, int velocity, int roundRobin, int bank, int mic, double rate = sampleRate)
    {
        const auto& b = bankTones[bank];
        const auto& m = micTones[mic];
        const double scale = rate / sampleRate; // delays are fixed in time, not in frames

        PianoNote p;
        p.note = note;
        p.velocity = velocity;
        p.sampleRate = rate;
        // Bank and microphone are left out of the seed on purpose of identity: one strike has the
        // same seed in every microphone and bank, while another note, velocity or round robin gets
        // its own.
        p.seed = SampleSynthesis::mixSeed (seed, (uint64_t) note, (uint64_t) velocity, (uint64_t) roundRobin);
        p.leadInFrames = (int) std::lround ((TestLibraryGenerator::kLeadInFrames + m.delayFrames) * scale);
        p.level = b.level * m.level;
        p.brightness = b.brightness;
        // With two limits the lower one wins: vinyl (5000) in the room (2500) gives 2500.
        // Otherwise the maximum picks whichever is set, so normal (0) in the room also gives 2500,
        // and 0 with 0 stays unlimited.
        p.lowPassHz = b.lowPassHz > 0.0 && m.lowPassHz > 0.0 ? std::min (b.lowPassHz, m.lowPassHz)
                                                             : std::max (b.lowPassHz, m.lowPassHz);
        p.highPassHz = b.highPassHz;
        p.decayScale = b.decayScale;
        p.hammerScale = b.hammerScale;
        // Maps the 88 keys to 0.35..0.65: note 21 gives 0.35 and note 108 gives 0.65. Notes beyond
        // the keyboard, such as 12 or 127 in addQuirks, are held at the ends.
        p.pan = 0.35 + 0.3 * juce::jlimit (0.0, 1.0, (note - 21) / 87.0);
        return p;
    }

    //==============================================================================
    void addAudio (Plan& plan, const juce::String& path, Format format, int channels, int frames,
                   std::function<void (juce::AudioBuffer<float>&)> render, double rate = sampleRate)
    {
        // The closure runs much later, in writeItem and possibly on another thread, so it must own
        // what it uses: capture by value, not references to locals of the add functions.
        FileJob job;
        job.path = path;
        job.format = format;
        job.sampleRate = rate;
        job.channels = channels;
        job.frames = frames;
        job.render = std::move (render);
        plan.push_back (std::move (job));
    }

    // The stored size leaves out the string's terminating zero. An empty text gives an empty
    // block, which saveFile turns into a file of zero bytes.
    void addBytes (Plan& plan, const juce::String& path, const juce::String& text)
    {
        FileJob job;
        job.path = path;
        job.format = Format::bytes;
        job.bytes = juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
        plan.push_back (std::move (job));
    }

    // The path is taken as a directory whatever it looks like; addQuirks uses this for a folder
    // with a ".wav" name.
    void addFolder (Plan& plan, const juce::String& path)
    {
        FileJob job;
        job.path = path;
        job.format = Format::folder;
        plan.push_back (std::move (job));
    }

    // The job takes its rate from the note itself, so the rate in the file header agrees with the
    // rate the note was built for.
    void addPiano (Plan& plan, const juce::String& path, Format format, int frames, const PianoNote& note, int channels = 2)
    {
        addAudio (
            plan, path, format, channels, frames,
            [note] (juce::AudioBuffer<float>& b) { SampleSynthesis::renderPianoNote (note, b); }, note.sampleRate);
    }

    // The job gets the default rate and two channels, so the note must have been built by
    // pianoNote without a rate of its own.
    void addRelease (Plan& plan, const juce::String& path, Format format, int frames, PianoNote note)
    {
        addAudio (plan, path, format, 2, frames,
                  [note] (juce::AudioBuffer<float>& b) { SampleSynthesis::renderRelease (note, b); });
    }

    /** A valid audio file that a correct loader never uses: short, quiet noise. */
    void addDecoy (Plan& plan, const juce::String& path, uint64_t seed)
    {
        // The extension alone picks the encoding, so the content matches the name and only the
        // loading rules can rule the file out.
        const auto format = path.endsWith (".flac") ? Format::flac16 : Format::wav16;
        addAudio (plan, path, format, 2, TestLibraryGenerator::kDecoyFrames,
                  [seed] (juce::AudioBuffer<float>& b) { SampleSynthesis::renderKnock (seed, sampleRate, 5000.0, 0.005, 0.05, b); });
    }

    // The encoding follows the extension, and the frame count is set by the caller, as the callers
    // use distinct lengths to mark their files.
    void addKnock (Plan& plan, const juce::String& path, int channels, int frames, uint64_t seed, double centreHz, double decay)
    {
        const auto format = path.endsWith (".flac") ? Format::flac16 : Format::wav16;
        // clang-format off
        addAudio (plan, path, format, channels, frames, [=] (juce::AudioBuffer<float>& b)
                  { SampleSynthesis::renderKnock (seed, sampleRate, centreHz, decay, 0.5, b); });
        // clang-format on
    }

    // Always mono. Registers 0, 1 and 2 hand renderFelt the values 36, 60, 84 and 0.3, 0.4, 0.5.
    void addFelt (Plan& plan, const juce::String& path, int frames, uint64_t seed, int reg)
    {
        const auto format = path.endsWith (".flac") ? Format::flac16 : Format::wav16;
        // clang-format off
        addAudio (plan, path, format, 1, frames, [=] (juce::AudioBuffer<float>& b)
                  { SampleSynthesis::renderFelt (seed, sampleRate, 36 + 24 * reg, 0.3 + 0.1 * reg, b); });
        // clang-format on
    }

    // Always stereo; layer must be 0, 1 or 2, since it indexes both arrays below unchecked.
    void addMovement (Plan& plan, const juce::String& path, int frames, uint64_t seed, int layer)
    {
        const auto format = path.endsWith (".flac") ? Format::flac16 : Format::wav16;
        // The closure captures these arrays by copy, elements included, so it can still index them
        // after this function has returned.
        const double cutoff[] = { 300.0, 600.0, 1200.0 }, level[] = { 0.05, 0.08, 0.12 };
        // clang-format off
        addAudio (plan, path, format, 2, frames, [=] (juce::AudioBuffer<float>& b)
                  { SampleSynthesis::renderRustle (seed, sampleRate, cutoff[layer], level[layer], b); });
        // clang-format on
    }

    //==============================================================================
    // The parts a profile is made of.

    /** Note samples of the banks. */
    struct BankPart
    {
        // The grid of the normal bank. Other banks use it too unless otherNotes or otherVelocities
        // replace it, and the release samples follow its notes.
        std::vector<int> notes, velocities;
        // Counts, not numbers: file names run from rr1 up to the count.
        int normalRoundRobins = 1, otherRoundRobins = 1;
        // Indices into bankNames. Their order here is the order of the jobs in the plan.
        std::vector<int> banks { 0 };
        std::vector<int> otherNotes, otherVelocities; // the banks but normal, when sparser (empty: as normal)
        std::vector<int> closeOnlyBanks;              // banks recorded by the close microphone alone
        // Needs bank 0 in banks: bank 1 is then skipped by the main loop, and its files arise only
        // as copies of normal files.
        bool pedalFromNormal = false;                 // the sustain-pedal files are the normal files' audio, scaled (one render for both)
        // Used by the release samples as well; banks in closeOnlyBanks ignore it and get
        // microphone 0.
        std::vector<int> mics { 0, 1, 2 };
        int frames = 0; // 0: the note's natural length
        Format format = Format::flac16;
    };

    int noteFrames (const BankPart& part, int note)
    {
        // A fixed length applies to every note alike; otherwise the length depends on the note and
        // is rounded to whole frames.
        return part.frames > 0 ? part.frames : (int) std::lround (SampleSynthesis::naturalNoteSeconds (note) * sampleRate);
    }

    bool contains (const std::vector<int>& values, int value)
    {
        return std::find (values.begin(), values.end(), value) != values.end();
    }

    // For example bank 1, microphone 2, note 60, velocity 80 and round robin 1 in FLAC give
    // "sustainpedal/room/C4_v80_rr1.flac".
    juce::String bankFileName (int bank, int mic, int note, int velocity, int roundRobin, const BankPart& part)
    {
        return juce::String (bankNames[bank]) + "/" + micNames[mic] + "/" + sampleName (note, velocity, roundRobin) + extensionOf (part.format);
    }

    // Adds one job for each combination of bank, microphone, note, velocity and round robin. When
    // the pedal bank comes from the normal one, a single job yields two files, so the plan is
    // shorter than the library.
    void addBankNotes (Plan& plan, const BankPart& part, uint64_t seed)
    {
        constexpr int sustainPedalBank = 1;
        // Notes and velocities fall back separately, so a profile can thin out only one of them
        // for the other banks.
        const auto& otherNotes = part.otherNotes.empty() ? part.notes : part.otherNotes;
        const auto& otherVelocities = part.otherVelocities.empty() ? part.velocities : part.otherVelocities;

        for (int bank : part.banks)
        {
            // Without this skip the pedal files would have two jobs each, and two threads could
            // write the same path at once.
            if (bank == sustainPedalBank && part.pedalFromNormal)
                continue; // written beside the normal files below

            // The conditional builds a temporary vector that the range-for keeps alive for the
            // whole loop.
            for (int mic : contains (part.closeOnlyBanks, bank) ? std::vector<int> { 0 } : part.mics)
                for (int note : bank != 0 ? otherNotes : part.notes)
                    for (int velocity : bank != 0 ? otherVelocities : part.velocities)
                        for (int rr = 1; rr <= (bank == 0 ? part.normalRoundRobins : part.otherRoundRobins); ++rr)
                        {
                            addPiano (plan, bankFileName (bank, mic, note, velocity, rr, part), part.format, noteFrames (part, note),
                                      pianoNote (seed, note, velocity, rr, bank, mic));

                            // A copy is made only where the pedal bank has a file: round robin 1,
                            // on the grid of the other banks. In the demo key 27 at velocity 40
                            // gets one, but key 24 does not (that grid runs 21, 27, 33...), nor
                            // does key 27 at velocity 80.
                            if (bank == 0 && part.pedalFromNormal && rr == 1 && contains (otherNotes, note)
                                && contains (otherVelocities, velocity))
                            {
                                // plan.back() is the job addPiano has just appended, so nothing
                                // may be added to the plan between that call and these lines.
                                plan.back().scaledCopyPath = bankFileName (sustainPedalBank, mic, note, velocity, rr, part);
                                plan.back().scaledCopyGain = (float) TestLibraryGenerator::kSustainPedalLevelRatio;
                            }
                        }
        }
    }

    // Shared by the profiles and by the release files of addQuirks and addVariants.
    constexpr int releaseFrames = 24000;

    // The velocities are fixed at 40 and 100, whatever the bank part lists, with one round robin.
    // For the four notes and three microphones of "mini" that makes 24 files.
    void addReleaseSamples (Plan& plan, const BankPart& part, uint64_t seed)
    {
        for (int mic : part.mics)
            for (int note : part.notes)
                for (int velocity : { 40, 100 })
                {
                    // The extra mixing separates these seeds from those of the sustained notes;
                    // without it the release of C4 at velocity 40 would share its seed with
                    // C4_v40_rr1.
                    auto p = pianoNote (SampleSynthesis::mixSeed (seed, 0x5e1ea5e), note, velocity, 1, 0, mic);
                    addRelease (plan, juce::String ("release/") + micNames[mic] + "/" + sampleName (note, velocity, 1) + extensionOf (part.format),
                                part.format, releaseFrames, p);
                }
    }

    /** Mechanical noise lengths: base + 100 × (5 × register + index); the name decides the register. */
    int mechanicalFrames (int kind, int reg, int index)
    {
        // Keeps lengths distinct across kinds, so a length identifies its file: kind 0 spans 2000
        // (low, index 0) to 3400 (high, index 4), and kind 1 starts at 4000. This holds while
        // index stays below 5 and reg below 3.
        return 2000 * (kind + 1) + 100 * (5 * reg + index);
    }

    // Makes 51 files: five per register for the first three kinds (45, mono) and three for each
    // pedal kind (6, stereo), which have no register in their names.
    void addMechanicalNoises (Plan& plan, uint64_t seed)
    {
        // The three arrays run in parallel by kind, and the first three kinds must stay the ones
        // with registers, as the loop tells them apart by kind < 3.
        const char* kinds[] = { "hammer", "keydown", "keyup", "pedal", "pedalup" };
        const double centre[] = { 2500.0, 1200.0, 1800.0, 300.0, 400.0 };
        const double decay[] = { 0.012, 0.02, 0.015, 0.08, 0.06 };

        for (int kind = 0; kind < 5; ++kind)
        {
            // The kind is both the folder and the start of each file name.
            const juce::String folder = juce::String ("mechanical/") + kinds[kind] + "/";

            if (kind < 3)
            {
                // The pitch moves with the register by factors 0.7, 1.0 and 1.3, so the hammer
                // noises centre on 1750, 2500 and 3250 Hz. File numbers start at 1 but lengths use
                // the index from 0: hammer_low_1 has 2000 frames.
                for (int reg = 0; reg < 3; ++reg)
                    for (int i = 0; i < 5; ++i)
                        addKnock (plan, folder + kinds[kind] + "_" + registerNames[reg] + "_" + juce::String (i + 1) + ".wav", 1,
                                  mechanicalFrames (kind, reg, i), SampleSynthesis::mixSeed (seed, 0x3ec, (uint64_t) kind, (uint64_t) (reg * 5 + i)),
                                  centre[kind] * (0.7 + 0.3 * reg), decay[kind]);
            }
            else
            {
                // Counts as the middle register for the length, since the names give none: pedal_1
                // to pedal_3 have 8500, 8600 and 8700 frames.
                for (int i = 0; i < 3; ++i)
                    addKnock (plan, folder + kinds[kind] + "_" + juce::String (i + 1) + ".wav", 2, mechanicalFrames (kind, 1, i),
                              SampleSynthesis::mixSeed (seed, 0x3ec, (uint64_t) kind, (uint64_t) i), centre[kind], decay[kind]);
            }
        }
    }

    void addMovementLoops (Plan& plan, uint64_t seed)
    {
        // The lengths 96000, 97000 and 98000 tell the low, mid and high loops apart.
        for (int layer = 0; layer < 3; ++layer)
            addMovement (plan, juce::String ("mechanical/movement/") + registerNames[layer] + ".wav", 96000 + 1000 * layer,
                         SampleSynthesis::mixSeed (seed, 0x30e, (uint64_t) layer), layer);
    }

    void addFeltLayer (Plan& plan, uint64_t seed)
    {
        // One velocity for each of five bands, written into the file name; the audio itself varies
        // by seed and register, not by velocity.
        const int velocities[] = { 20, 45, 70, 95, 120 };

        // Lengths run from 24000 (low, first band) to 25400 (high, last band) in steps of 100, so
        // each of the 15 files has its own.
        for (int reg = 0; reg < 3; ++reg)
            for (int band = 0; band < 5; ++band)
                addFelt (plan, juce::String ("mechanical/felt/close/felt_") + registerNames[reg] + "_v" + juce::String (velocities[band]) + ".flac",
                         24000 + 100 * (5 * reg + band), SampleSynthesis::mixSeed (seed, 0xfe17, (uint64_t) reg, (uint64_t) band), reg);
    }

    /** The keys first, first + step, ... up to last. */
    std::vector<int> keyRange (int first, int last, int step)
    {
        // last is included only if the steps land on it: 21..108 by 3 ends at 108 with 30 keys, by
        // 6 it ends at 105 with 15. step must be positive, or the loop would not end.
        std::vector<int> notes;
        for (int n = first; n <= last; n += step)
            notes.push_back (n);
        return notes;
    }

    //==============================================================================
    // Ambient content: noise loops, atmosphere beds and texture sets.

    void addNoise (Plan& plan, const juce::String& path, int channels, double seconds, double rate,
                   std::function<void (juce::AudioBuffer<float>&)> render)
    {
        const auto format = path.endsWith (".flac") ? Format::flac16 : Format::wav16;
        // The length is given in seconds and rounded to frames at the file's own rate, so the
        // closure must render at that same rate.
        addAudio (plan, path, format, channels, (int) std::lround (seconds * rate), std::move (render), rate);
    }

    // rate goes both to the renderer and to the job, which keeps the band edges true in Hz when a
    // file does not use the default rate.
    void addBandNoise (Plan& plan, const juce::String& path, int channels, double seconds, double rate, uint64_t seed,
                       double lowHz, double highHz, double rms)
    {
        // clang-format off
        addNoise (plan, path, channels, seconds, rate, [=] (juce::AudioBuffer<float>& b)
                  { SampleSynthesis::renderBandNoise (seed, rate, lowHz, highHz, rms, b); });
        // clang-format on
    }

    // lengthScale stretches all three loops: the demo passes 2, the other users 1. Each loop mixes
    // its own constant into the seed.
    void addNoiseLoops (Plan& plan, uint64_t seed, double lengthScale)
    {
        using G = TestLibraryGenerator;
        // clang-format off
        addNoise (plan, "noise/vinyl.wav", 2, G::kVinylSeconds * lengthScale, sampleRate, [=] (juce::AudioBuffer<float>& b)
                  { SampleSynthesis::renderCrackle (SampleSynthesis::mixSeed (seed, 0x7191), sampleRate, 0.05, b); });
        // clang-format on
        addBandNoise (plan, "noise/tape.wav", 1, G::kTapeSeconds * lengthScale, G::kTapeRate,
                      SampleSynthesis::mixSeed (seed, 0x7a9e), 1000.0, 12000.0, 0.03);

        // The room: quiet air with one loud moment (a door), which the loader rides down.
        const double roomRate = sampleRate;
        // The burst is applied as a gain on finished noise, so it raises the room's own sound
        // instead of adding a new one.
        addNoise (plan, "noise/room.flac", 2, G::kRoomSeconds * lengthScale, roomRate, [=] (juce::AudioBuffer<float>& b) {
            SampleSynthesis::renderBandNoise (SampleSynthesis::mixSeed (seed, 0x4003), roomRate, G::kRoomLowHz, G::kRoomHighHz,
                                              G::kRoomRms, b);
            // The burst swells in and out over kRoomBurstRampSeconds (raised cosine in dB).
            const int start = (int) (G::kRoomBurstStart * lengthScale * roomRate);
            // The start moves with lengthScale but the burst keeps its duration. The length is cut
            // at the end of the buffer, and if the start lay beyond it the length would be
            // negative and the loop would not run.
            const int length = std::min ((int) (G::kRoomBurstSeconds * roomRate), b.getNumSamples() - start);
            const int ramp = (int) (G::kRoomBurstRampSeconds * roomRate);

            for (int i = 0; i < length; ++i)
            {
                // The distance to the nearer end of the burst, 0 at its first and last frame,
                // which makes the two ramps mirror images.
                const int edge = std::min (i, length - 1 - i);
                // Runs from 0 at the edge through 0.5 halfway up the ramp to 1 at its top. The
                // cosine branch is reached only with edge < ramp, so ramp is above 0 and the
                // division is sound.
                const double shape = edge >= ramp ? 1.0 : 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * edge / ramp);
                // The shape scales decibels, not the factor: at 0 the gain is exactly 1, so the
                // burst joins the quiet parts without a step.
                const auto gain = (float) std::pow (10.0, G::kRoomBurstDb * shape / 20.0);

                for (int c = 0; c < b.getNumChannels(); ++c)
                    b.getWritePointer (c)[start + i] *= gain;
            }
        });
    }

    /** One recording per zone note: the rule tests' sines (no voice), or a pad voice of the demo. */
    void addTextureZones (Plan& plan, const juce::String& folder, const std::vector<int>& notes,
                          std::optional<SampleSynthesis::PadVoice> voice, double seconds, uint64_t seed)
    {
        using G = TestLibraryGenerator;

        // Peak and channel count follow the position in the list, not the note: the peaks repeat
        // once the table is used up, and even positions are mono, odd ones stereo. Inserting a
        // note shifts both for all later zones.
        for (size_t i = 0; i < notes.size(); ++i)
        {
            const int note = notes[i];
            // The recordings are deliberately off the note's pitch by a fixed ratio; only the sine
            // uses this value as it stands.
            const double frequency = G::kTextureFrequencyRatio * SampleSynthesis::noteFrequency (note);
            const double peak = G::kTexturePeaks[i % G::kTexturePeaks.size()];
            const int channels = 1 + (int) (i % 2); // mono and stereo in turn
            // Has an effect only with a pad voice, because renderSine takes no seed.
            const auto zoneSeed = SampleSynthesis::mixSeed (seed, 0x7e47, (uint64_t) note);

            addNoise (plan, folder + "n" + juce::String (note) + ".flac", channels, seconds, G::kTextureRate,
                      [=] (juce::AudioBuffer<float>& b) {
                          // The pad voices divide the ratio out again and so play at the note's
                          // true frequency.
                          if (voice.has_value())
                              SampleSynthesis::renderPadTone (zoneSeed, G::kTextureRate, frequency / G::kTextureFrequencyRatio, peak,
                                                              *voice, b);
                          else
                              SampleSynthesis::renderSine (G::kTextureRate, frequency, peak, b);
                      });
        }
    }

    void addTextureRuleFile (Plan& plan, const juce::String& path, int note, double seconds)
    {
        using G = TestLibraryGenerator;
        // Detuned by the same ratio as the zone sines, so that file and zones differ in name,
        // length or peak and not in tuning.
        const double frequency = G::kTextureFrequencyRatio * SampleSynthesis::noteFrequency (note);
        // clang-format off
        addNoise (plan, path, 1, seconds, G::kTextureRate, [=] (juce::AudioBuffer<float>& b)
                  { SampleSynthesis::renderSine (G::kTextureRate, frequency, 0.3, b); });
        // clang-format on
    }

    /** Unit tests: the loops and beds tell themselves apart by their lengths; the texture rules. */
    void addMiniAmbience (Plan& plan, uint64_t seed)
    {
        using G = TestLibraryGenerator;
        // Each bed below draws on a seed constant of its own.
        addNoiseLoops (plan, seed, 1.0);

        // The name iltarusko appears as FLAC and as WAV with separate length constants, so the
        // length shows which of the two was loaded.
        const juce::String beds = "atmos/beds/";
        addBandNoise (plan, beds + "iltarusko.flac", 2, G::kBedSeconds, sampleRate, SampleSynthesis::mixSeed (seed, 0xbed1),
                      G::kBedLowHz, G::kBedHighHz, 0.1);
        addBandNoise (plan, beds + "iltarusko.wav", 2, G::kBedDecoySeconds, sampleRate, SampleSynthesis::mixSeed (seed, 0xbed2),
                      G::kBedLowHz, G::kBedHighHz, 0.1);
        addBandNoise (plan, beds + "unohdus.wav", 1, G::kWildcardBedSeconds, G::kWildcardBedRate,
                      SampleSynthesis::mixSeed (seed, 0xbed3), 200.0, 4000.0, 0.1);
        addBandNoise (plan, beds + "sade.flac", 2, G::kShortBedSeconds, sampleRate, SampleSynthesis::mixSeed (seed, 0xbed4),
                      200.0, 4000.0, 0.1);
        addBandNoise (plan, beds + "lumi.flac", 1, G::kLongBedSeconds, G::kLongBedRate, SampleSynthesis::mixSeed (seed, 0xbed5),
                      200.0, 3000.0, 0.1);

        // addTextureZones takes a vector, so the constant's notes are copied into one.
        const std::vector<int> zones (G::kTextureZoneNotes.begin(), G::kTextureZoneNotes.end());
        const juce::String textures = "atmos/textures/";
        const juce::String set = textures + "iltarusko/";
        addTextureZones (plan, set, zones, std::nullopt, G::kTextureSeconds, seed);
        // The recordings from here on depart from the zone files in ways such as the extension
        // (n60.wav), a capital N, a suffix, a four-digit number, a "._" prefix, a short length or
        // a subfolder. Each holds the sine of the note passed here, so a file that is loaded by
        // mistake betrays itself by its pitch.
        addTextureRuleFile (plan, set + "n60.wav", 60, G::kTextureDecoySeconds);
        addTextureRuleFile (plan, set + "n61.flac", 61, G::kTextureSeconds);
        addTextureRuleFile (plan, set + "n100.flac", 100, G::kTextureSeconds);
        addTextureRuleFile (plan, set + "N63.flac", 63, G::kTextureSeconds);
        addTextureRuleFile (plan, set + "n66_soft.flac", 66, G::kTextureSeconds);
        addTextureRuleFile (plan, set + "n0691.flac", 69, G::kTextureSeconds);
        addTextureRuleFile (plan, set + "._n72.flac", 72, G::kTextureSeconds);
        addTextureRuleFile (plan, set + "n75.flac", 75, G::kShortTextureSeconds);
        addTextureRuleFile (plan, set + "old/n78.flac", 78, G::kTextureSeconds);

        // The same seven recordings under two names: "jouset" plays 5 dB louder.
        addTextureZones (plan, textures + "usva/", zones, std::nullopt, G::kTextureSeconds, seed);
        // Without a voice the zones are sines that ignore the seed, so both folders get the same
        // audio and only the folder name can cause a difference in playing level.
        addTextureZones (plan, textures + "jouset/", zones, std::nullopt, G::kTextureSeconds, seed);
        // Gives a texture folder that exists but holds no recording.
        addBytes (plan, textures + "lumi/readme.txt", "no recordings here\n");
    }

    /** Playing: the three loops, one bed, and every zone of the texture sets the factory moments use. */
    void addDemoAmbience (Plan& plan, uint64_t seed)
    {
        using G = TestLibraryGenerator;
        // Scale 2 doubles the loops, and the bed below is doubled in the same way.
        addNoiseLoops (plan, seed, 2.0);
        addBandNoise (plan, "atmos/beds/iltarusko.flac", 2, 2.0 * G::kBedSeconds, sampleRate,
                      SampleSynthesis::mixSeed (seed, 0xbed1), G::kBedLowHz, G::kBedHighHz, 0.1);

        // usva on every zone; jouset on every other one (the nearest zone answers between them)
        addTextureZones (plan, "atmos/textures/usva/", keyRange (24, 96, 3), SampleSynthesis::PadVoice::soft,
                         G::kTextureSeconds + 0.5, seed);
        // Steps of 6 from 24 to 96 give 13 zones, against 25 for usva. The seed is mixed once more
        // so that a note found in both sets does not share its zone seed.
        addTextureZones (plan, "atmos/textures/jouset/", keyRange (24, 96, 6), SampleSynthesis::PadVoice::strings,
                         G::kTextureSeconds + 0.5, SampleSynthesis::mixSeed (seed, 0x57e1));
    }

    //==============================================================================
    // Profiles with content of their own.

    /** Streaming tests: sample values encode the frame index, channel and microphone exactly. */
    void addFrameIndexFiles (Plan& plan, uint64_t)
    {
        // One note per row, at velocity 64 and round robin 1; formats is indexed by microphone.
        struct Row
        {
            int note;
            int frames;
            double rate;
            int channels;
            Format formats[3];
        };
        constexpr auto none = Format::folder; // no file for this microphone
        // Only 24-bit and float formats occur because the values carry frame numbers: 16 bits tell
        // 65536 values apart, too few for 600000 frames. The rows also vary the rate and channel
        // count, and two have exactly kPreloadFrames and kRingFrames frames, the sizes at which
        // off-by-one errors would show.
        const Row rows[] = {
            { 60, 100000, 48000.0, 2, { Format::wav24, Format::flac24, Format::wavFloat } },
            { 62, 30000, 48000.0, 2, { Format::wav24, Format::wav24, Format::wav24 } },
            { 64, 600000, 48000.0, 2, { Format::wav24, Format::flac24, Format::flac24 } },
            { 65, 200000, 96000.0, 2, { Format::wav24, Format::wav24, none } },
            { 67, 100000, 48000.0, 1, { Format::wav24, Format::wav24, Format::wav24 } },
            { 69, 100000, 48000.0, 4, { Format::wav24, none, none } },
            { 71, TestLibraryGenerator::kPreloadFrames, 48000.0, 2, { Format::wav24, none, none } },
            { 72, TestLibraryGenerator::kRingFrames, 48000.0, 2, { Format::wav24, none, none } },
        };

        // A note without a file for some microphone simply gets no job there, as with note 65 in
        // the room.
        for (const auto& row : rows)
            for (int mic = 0; mic < 3; ++mic)
                if (row.formats[mic] != none)
                    addAudio (
                        plan, juce::String ("normal/") + micNames[mic] + "/" + sampleName (row.note, 64, 1) + extensionOf (row.formats[mic]),
                        row.formats[mic], row.channels, row.frames,
                        [mic] (juce::AudioBuffer<float>& b) { SampleSynthesis::renderFrameIndex (mic, b); }, row.rate);
    }

    /** The listing and naming rules, each shown by a file that a correct loader takes or leaves. */
    void addQuirks (Plan& plan, uint64_t seed)
    {
        constexpr int frames = 24000;
        // The path and the audio are given separately, so a name can be malformed or misleading
        // while the file still holds a valid note.
        auto piano = [&] (const juce::String& path, int note, int velocity, int rr, int mic) {
            addPiano (plan, path, path.endsWithIgnoreCase (".flac") ? Format::flac16 : Format::wav16, frames,
                      pianoNote (seed, note, velocity, rr, 0, mic));
        };
        // The seed comes from a hash of the path, so each decoy has its own noise and keeps it
        // from run to run, even when lines are added or moved.
        auto decoy = [&] (const juce::String& path) { addDecoy (plan, path, SampleSynthesis::mixSeed (seed, (uint64_t) path.hashCode64())); };

        // normal/close
        const juce::String close = "normal/close/";
        // The first two files share a stem: the FLAC holds the note and the WAV only decoy noise.
        piano (close + "C4_v80_rr1.flac", 60, 80, 1, 0);
        decoy (close + "C4_v80_rr1.wav");
        decoy (close + "._C4_v80_rr1.wav");
        decoy (close + "._D4_v80_rr1.flac");
        piano (close + "D4_v80_rr1.WAV", 62, 80, 1, 0);
        piano (close + "E4_v80_rr1.wav", 64, 80, 1, 0);
        // v080 and v80 denote the same velocity, so two names claim one slot. Both files are built
        // from equal values and contain the same audio.
        piano (close + "E4_v080_rr1.wav", 64, 80, 1, 0);
        piano (close + "F4_v80_rr1.wav", 65, 80, 1, 0);
        // Carries extra text after the round robin number, and its audio is that of round robin 2.
        piano (close + "F4_v80_rr2_take3.wav", 65, 80, 2, 0);
        decoy (close + "old/G4_v80_rr1.wav");
        addBytes (plan, close + "readme.txt", "Samples of the test library.\n");
        // 128 bytes of binary data under the name of the file macOS leaves in folders.
        addBytes (plan, close + ".DS_Store", juce::String::repeatedString ("\x01\x02", 64));
        // The name follows the rules but the content is text, so the fault appears only on opening
        // the file. The next one has a good name and zero bytes.
        addBytes (plan, close + "A4_v80_rr1.wav", "this is not a wave file\n");
        addBytes (plan, close + "B4_v80_rr1.flac", {});

        // clang-format off
        const std::pair<const char*, int> accepted[] = { { "C-1_v100_rr1", 0 }, { "G9_v100_rr1", 127 }, { "Bb2_v127_rr16", 46 },
                                                         { "E#3_v1_rr1", 53 }, { "C_v100_rr1", 12 } };
        // clang-format on
        for (const auto& [name, note] : accepted)
        {
            // Reads the digits after "_v" and stops at the next underscore, so "C-1_v100_rr1"
            // gives 100 and the audio matches the velocity in the name. The round robin passed
            // below stays 1, also for the name with rr16.
            int velocity = juce::String (name).fromFirstOccurrenceOf ("_v", false, false).getIntValue();
            piano (close + name + ".wav", note, velocity, 1, 0);
        }

        // Each name breaks the pattern: wrong case, velocity 0 or 128, round robin 0 or 17, a note
        // outside 0..127 (G#9 would be 128, C-2 would be -12), other separators or a missing part.
        // All hold the same sound C6, so only the name can be the reason to leave a file out.
        for (auto* name : { "g4_v80_rr1", "A5_V80_rr1", "B5_v80_RR1", "C6_v0_rr1", "C6_v128_rr1", "C6_v80_rr0", "C6_v80_rr17",
                            "G#9_v10_rr1", "C-2_v10_rr1", "C6-v80-rr1", "C6_v80", "_v80_rr1" })
            piano (close + name + ".wav", 84, 80, 1, 0);

        // the other microphones
        piano ("normal/overhead/C4_v80_rr1.wav", 60, 80, 1, 1);
        piano ("normal/overhead/E4_v80_rr1.wav", 64, 80, 1, 1);
        // The roles are the reverse of the close C4 pair: here the WAV holds the note and the FLAC
        // is the decoy. The close E4 files are WAVs too.
        decoy ("normal/overhead/E4_v80_rr1.flac");
        piano ("normal/overhead/F4_v80_rr1.flac", 65, 80, 1, 1);
        piano ("normal/room/C4_v80_rr1.flac", 60, 80, 1, 2);
        // A directory with a sample's name; the note is in the FLAC of the same stem added next.
        addFolder (plan, "normal/room/E4_v80_rr1.wav");
        piano ("normal/room/E4_v80_rr1.flac", 64, 80, 1, 2);

        // banks that do not count
        addBytes (plan, "halfspeed/close/readme.txt", "No usable samples here.\n");
        // This bank has a file for the overhead microphone and none for the close one.
        piano ("vinyl/overhead/C4_v80_rr1.flac", 60, 80, 1, 1);

        // release samples
        auto release = [&] (const juce::String& path, int velocity, int rr, int mic) {
            // Built as in addReleaseSamples, with the same seed mixing. The note is fixed at 60,
            // so paths passed in should name C4.
            auto p = pianoNote (SampleSynthesis::mixSeed (seed, 0x5e1ea5e), 60, velocity, rr, 0, mic);
            addRelease (plan, path, path.endsWith (".flac") ? Format::flac16 : Format::wav16, releaseFrames, p);
        };
        release ("release/close/C4_v20_rr1.wav", 20, 1, 0);
        release ("release/close/C4_v64_rr1.flac", 64, 1, 0);
        release ("release/close/C4_v100_rr1.flac", 100, 1, 0);
        release ("release/close/C4_v64_rr2.flac", 64, 2, 0);
        // Shares its stem with the real C4_v64_rr1.flac but for the "._" prefix.
        decoy ("release/close/._C4_v64_rr1.wav");
        addBytes (plan, "release/close/notes.txt", "Release samples.\n");
        release ("release/overhead/C4_v64_rr1.wav", 64, 1, 1);

        // mechanical noises
        auto knock = [&] (const juce::String& path, int channels, int length, double hz) {
            // Seeded by the path, as the decoys are; decay is the same for all, and the caller's
            // length identifies the file.
            addKnock (plan, path, channels, length, SampleSynthesis::mixSeed (seed, (uint64_t) path.hashCode64()), hz, 0.012);
        };
        const juce::String hammer = "mechanical/hammer/";
        // The names test how a register is read: upper case, two registers in one name (lowhigh)
        // and none at all (soft). The lengths grow by 100 with the number, from 2100 to 2500, so
        // they show which file was taken.
        knock (hammer + "Hammer_LOW_1.wav", 1, 2100, 1800.0);
        knock (hammer + "hammer_lowhigh_2.wav", 1, 2200, 1800.0);
        knock (hammer + "hammer_HIGH_3.wav", 1, 2300, 3200.0);
        knock (hammer + "hammer_soft_4.wav", 1, 2400, 2500.0);
        knock (hammer + "hammer_mid_5.flac", 1, 2500, 2500.0);
        decoy (hammer + "hammer_mid_5.wav");
        decoy (hammer + "._hammer_low_6.wav");
        decoy (hammer + "old/hammer_high_7.wav");
        addBytes (plan, hammer + "notes.txt", "Hammer noises.\n");
        knock ("mechanical/keydown/keydown_1.wav", 1, 4100, 1200.0);
        knock ("mechanical/keyup/keyup_1.wav", 1, 6100, 1800.0);
        // The keys folder holds only decoys here, beside real keydown and keyup folders; in
        // addVariants, which has neither of those two, it holds the real noises.
        decoy ("mechanical/keys/key_1.wav");
        decoy ("mechanical/keys/key_1up.wav");
        knock ("mechanical/pedal/pedal_1.wav", 2, 8100, 300.0);
        knock ("mechanical/pedal/pedal_2.wav", 2, 8200, 300.0);

        // felt layer
        const char* feltNames[] = { "soft_v25_low", "x_v105", "mid_hit", "mid_v30", "mid_v31", "mid_v55", "mid_v56",
                                    "mid_v84", "mid_v85", "mid_v104", "high_v1234" };
        // Runs in parallel with feltNames, entry by entry. Names without a register word, such as
        // x_v105, are rendered as register 1.
        const int feltRegisters[] = { 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2 };
        // The lengths 24000, 24100, ... 25000 identify the files. The velocities come in
        // neighbouring pairs (30 and 31, 55 and 56, 84 and 85), which places files on both sides
        // of a boundary.
        for (int i = 0; i < (int) std::size (feltNames); ++i)
            addFelt (plan, juce::String ("mechanical/felt/close/") + feltNames[i] + ".flac", 24000 + 100 * i,
                     SampleSynthesis::mixSeed (seed, 0xfe17, (uint64_t) i), feltRegisters[i]);
        // One frame short of 0.45 s, 21599 frames at 48000 Hz; the next file lies at the other
        // extreme with 3 s.
        addFelt (plan, "mechanical/felt/close/short_v60.flac", (int) (sampleRate * 0.45) - 1, SampleSynthesis::mixSeed (seed, 0xfe18), 1);
        addFelt (plan, "mechanical/felt/close/long_v60.flac", 3 * (int) sampleRate, SampleSynthesis::mixSeed (seed, 0xfe19), 1);
        // The omni folder and the felt folder itself hold decoys here because felt/close exists;
        // addVariants puts real recordings in both and has no close folder.
        decoy ("mechanical/felt/omni/felt_mid_v70.wav");
        decoy ("mechanical/felt/felt_mid_v70.wav");

        // movement loops
        addMovement (plan, "mechanical/movement/low.wav", 96000, SampleSynthesis::mixSeed (seed, 0x30e, 0), 0);
        addMovement (plan, "mechanical/movement/mid.wav", 97000, SampleSynthesis::mixSeed (seed, 0x30e, 1), 1);
        // Competes with the real mid.wav. The high loop exists as FLAC alone, and extra.wav
        // matches no register name.
        decoy ("mechanical/movement/mid.flac");
        addMovement (plan, "mechanical/movement/high.flac", 98000, SampleSynthesis::mixSeed (seed, 0x30e, 2), 2);
        decoy ("mechanical/movement/extra.wav");
    }

    /** The alternative layouts of the auxiliary folders. */
    void addVariants (Plan& plan, uint64_t seed)
    {
        // Microphones 0 and 2 only, so this library has close and room recordings but no overhead.
        for (int mic : { 0, 2 })
            for (int note : { 60, 69 })
                addPiano (plan, juce::String ("normal/") + micNames[mic] + "/" + sampleName (note, 80, 1) + ".flac", Format::flac16, 64000,
                          pianoNote (seed, note, 80, 1, 0, mic));

        // clang-format off
        const std::pair<const char*, int> keys[] = { { "key_low_1", 4100 }, { "key_low_1up", 6100 }, { "key_2", 4200 },
                                                     { "key_2up", 6200 }, { "key_high_3", 4300 }, { "key_high_3up", 6300 } };
        // clang-format on
        for (const auto& [name, frames] : keys)
            addKnock (plan, juce::String ("mechanical/keys/") + name + ".wav", 1, frames,
                      SampleSynthesis::mixSeed (seed, 0x6e75, (uint64_t) frames), 1500.0, 0.015);

        // Names, lengths and seeds are those of the hammer files in addMechanicalNoises, but the
        // centre stays at 2500 Hz in every register.
        for (int reg = 0; reg < 3; ++reg)
            for (int i = 0; i < 5; ++i)
                addKnock (plan, juce::String ("mechanical/hammer/hammer_") + registerNames[reg] + "_" + juce::String (i + 1) + ".wav", 1,
                          mechanicalFrames (0, reg, i), SampleSynthesis::mixSeed (seed, 0x3ec, 0, (uint64_t) (reg * 5 + i)), 2500.0, 0.012);

        // The two felt files differ in folder, register and length (24000 and 25000 frames), so
        // each can be recognised when loaded.
        addFelt (plan, "mechanical/felt/omni/felt_mid_v70.flac", 24000, SampleSynthesis::mixSeed (seed, 0xfe17, 1), 1);
        addFelt (plan, "mechanical/felt/felt_low_v20.flac", 25000, SampleSynthesis::mixSeed (seed, 0xfe17, 0), 0);
        // No mid.wav is written beside it, unlike in addQuirks, so the FLAC is the only choice.
        addMovement (plan, "mechanical/movement/mid.flac", 97000, SampleSynthesis::mixSeed (seed, 0x30e, 1), 1);

        // The same two keys as the normal notes above, recorded by the close microphone alone.
        for (int note : { 60, 69 })
            addRelease (plan, "release/close/" + sampleName (note, 64, 1) + ".flac", Format::flac16, releaseFrames,
                        pianoNote (SampleSynthesis::mixSeed (seed, 0x5e1ea5e), note, 64, 1, 0, 0));
    }

    /** The flat layout: <Note>v<layer>.wav directly in the root. */
    void addFlatLayout (Plan& plan, uint64_t seed)
    {
        // Layers become velocities by a factor of 8: 4 gives 32, 10 gives 80, and 16 gives 128,
        // which is cut to 127, the highest MIDI velocity. The first file is C3v4.wav.
        for (int note : { 48, 60, 72 })
            for (int layer : { 4, 10, 16 })
                addPiano (plan, noteName (note) + "v" + juce::String (layer) + ".wav", Format::wav16, 48000,
                          pianoNote (seed, note, std::min (127, 8 * layer), 1, 0, 0));
    }

    //==============================================================================
    /** What each profile writes. New kinds of content (noise loops, atmosphere beds, texture sets) become
        new parts: a flag here and an add function above. */
    struct ProfileRow
    {
        // Compared exactly, case included, and must be unique, as findProfile returns the first
        // match.
        const char* name;
        const char* help;
        BankPart (*banks)(); // note samples, or null
        // release takes effect only together with banks, because makePlan takes its notes from the
        // bank part. The other three flags work without it.
        bool release, mechanical, movement, felt;
        // Content of the profile's own, added after the shared parts and before the ambience, or
        // null.
        void (*extra) (Plan&, uint64_t);
        void (*ambience) (Plan&, uint64_t) = nullptr; // noise loops, beds and texture sets, or null
        int flacLevel = 0;                            // the FLAC encoder's compression level (0: its default)
    };

    // The demo is made on the player's machine before the first launch: a fast FLAC level makes
    // it in a fraction of the encoder's default time, for slightly larger files.
    constexpr int fastFlacLevel = 1;

    // The order of the rows is the order in the help text and in the list of names. The lambdas
    // capture nothing, which is what lets them convert to the plain function pointers of
    // ProfileRow.
    const ProfileRow profileTable[] = {
        { "mini", "unit tests: C2 C4 A4 C6 x velocities 40 80 120, five banks (normal rr1+rr2, others rr1), 3 mics, 1.33 s, FLAC; every auxiliary folder",
          [] { BankPart p; p.notes = { 36, 60, 69, 84 }; p.velocities = { 40, 80, 120 }; p.normalRoundRobins = 2;
               // Gives 216 note files: 4 notes x 3 velocities x 2 round robins x 3 microphones =
               // 72 for normal, and 36 for each of the other four banks.
               p.banks = { 0, 1, 2, 3, 4 }; p.frames = 64000; return p; },
          true, true, true, true, nullptr, addMiniAmbience },
        { "demo", "playing (58 MB, about 8.5 s on one core): normal bank every third key A0..C8 x velocities 40 80 120, the other four banks every "
                  "sixth key x 40 120, 3 mics (halfspeed and vinyl close only), natural lengths, FLAC; every auxiliary folder, the noise "
                  "loops, a bed, the texture sets usva and jouset",
          [] { BankPart p; p.notes = keyRange (21, 108, 3); p.velocities = { 40, 80, 120 };
               // Normal has 30 keys x 3 velocities x 3 microphones = 270 files. The thinner grid
               // of 15 keys x 2 velocities gives 90 each for sustain pedal and una corda.
               p.banks = { 0, 1, 2, 3, 4 }; p.otherNotes = keyRange (21, 108, 6); p.otherVelocities = { 40, 120 };
               // One microphone leaves 30 files each for halfspeed and vinyl. The 90 pedal files
               // need no rendering of their own.
               p.closeOnlyBanks = { 3, 4 }; p.pedalFromNormal = true; return p; },
          true, true, true, true, nullptr, addDemoAmbience, fastFlacLevel },
        { "streamed", "offline repeatability: the demo's shape (natural lengths, seconds past the preload, fast FLAC) on C3 C4 Eb4 F#4 A4 x velocities "
                      "80 120, normal and sustain-pedal banks, 3 mics; release samples, every mechanical folder and the noise loops",
          [] { BankPart p; p.notes = { 48, 60, 63, 66, 69 }; p.velocities = { 80, 120 };
               // 5 notes x 2 velocities x 3 microphones = 30 renders, each saved twice, once per
               // bank.
               p.banks = { 0, 1 }; p.pedalFromNormal = true; return p; },
          true, true, true, true, nullptr, [] (Plan& plan, uint64_t seed) { addNoiseLoops (plan, seed, 1.0); }, fastFlacLevel },
        { "stress", "benchmarks only (about 330 MB): 88 keys x 8 velocities x 2 round robins x 3 mics, natural lengths, FLAC",
          [] { BankPart p; p.notes = keyRange (21, 108, 1); p.velocities = { 16, 32, 48, 64, 80, 96, 112, 127 };
               // With the three microphones this makes 88 x 8 x 2 x 3 = 4224 note files.
               p.normalRoundRobins = 2; return p; },
          true, true, true, true, nullptr },
        { "frames", "streaming tests: sample values encode frame, channel and microphone exactly (24-bit WAV/FLAC, float WAV)",
          nullptr, false, false, false, false, addFrameIndexFiles },
        { "quirks", "listing and naming rules: duplicates, AppleDouble files, wrong-case extensions, subfolders, broken files, edge names",
          nullptr, false, false, false, false, addQuirks },
        { "variants", "alternative auxiliary layouts: keys/ folder, felt/omni and felt files directly in felt/, .flac-only movement loop",
          nullptr, false, false, false, false, addVariants },
        { "flat", "the flat layout: <Note>v<layer>.wav directly in the root (C3 C4 C5 x layers 4 10 16)",
          nullptr, false, false, false, false, addFlatLayout },
    };

    const ProfileRow* findProfile (const juce::String& name)
    {
        for (const auto& row : profileTable)
            if (name == row.name)
                return &row;
        // makePlan turns this null into a false return.
        return nullptr;
    }

    //==============================================================================
    juce::AudioFormatWriter* createWriter (Format format, juce::OutputStream* stream, double rate, int channels, int flacLevel)
    {
        // The writer takes over the stream only if one is created; on a null return the caller
        // still owns it.
        const juce::StringPairArray noMetadata;

        switch (format)
        {
            case Format::wav16: return juce::WavAudioFormat().createWriterFor (stream, rate, (unsigned) channels, 16, noMetadata, 0);
            case Format::wav24: return juce::WavAudioFormat().createWriterFor (stream, rate, (unsigned) channels, 24, noMetadata, 0);
            // JUCE's WAV writer stores floating-point samples when asked for 32 bits, which is why
            // writeAudio hands it the floats unconverted.
            case Format::wavFloat: return juce::WavAudioFormat().createWriterFor (stream, rate, (unsigned) channels, 32, noMetadata, 0);
            case Format::flac16: return juce::FlacAudioFormat().createWriterFor (stream, rate, (unsigned) channels, 16, noMetadata, flacLevel);
            case Format::flac24: return juce::FlacAudioFormat().createWriterFor (stream, rate, (unsigned) channels, 24, noMetadata, flacLevel);
            case Format::bytes:
            case Format::folder: break;
        }
        // These two formats have no encoder; writeItem deals with them before it gets this far.
        return nullptr;
    }

    int bitsOf (Format format)
    {
        // Everything else counts as 24, wavFloat included, so writeAudio must branch off for float
        // before asking.
        return format == Format::wav16 || format == Format::flac16 ? 16 : 24;
    }

    /** Writes the buffer. Integer formats get the rounded value itself (no dither), so a value that is a
        whole number of steps, like the frame-index content, is stored exactly. */
    bool writeAudio (juce::AudioFormatWriter& writer, Format format, const juce::AudioBuffer<float>& buffer)
    {
        // Bounds the integer scratch memory, whatever the length of the file.
        constexpr int chunk = 16384;
        const int channels = buffer.getNumChannels();

        if (format == Format::wavFloat)
            return writer.writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());

        const int bits = bitsOf (format);
        // 32768 for 16 bits and 8388608 for 24.
        const double full = (double) (1 << (bits - 1));
        std::vector<std::vector<int>> data ((size_t) channels, std::vector<int> ((size_t) chunk));
        // One entry more than there are channels: JUCE's write expects the list of channel
        // pointers to end with a null.
        std::vector<const int*> pointers ((size_t) channels + 1, nullptr);

        for (int start = 0; start < buffer.getNumSamples(); start += chunk)
        {
            // The last chunk may be shorter; only its first n values are converted and written,
            // and older data behind them is ignored.
            const int n = std::min (chunk, buffer.getNumSamples() - start);

            for (int c = 0; c < channels; ++c)
            {
                const float* src = buffer.getReadPointer (c, start);
                auto& dest = data[(size_t) c];

                for (int i = 0; i < n; ++i)
                {
                    // The range is one step shorter at the top: at 16 bits -1.0 becomes -32768,
                    // but 1.0 would be 32768 and is held at 32767.
                    const auto q = (int) juce::jlimit (-full, full - 1.0, std::round ((double) src[i] * full));
                    // Shifting as unsigned avoids a left shift of a negative int, which is
                    // undefined before C++20. At 16 bits a sample of 0.5 is 16384, shifted by 16
                    // to 1073741824.
                    dest[(size_t) i] = (int) ((uint32_t) q << (32 - bits)); // left-justified, as JUCE's writers expect
                }
                pointers[(size_t) c] = dest.data();
            }

            if (! writer.write (pointers.data(), n))
                return false;
        }
        return true;
    }

    /** Writes a whole file, replacing any earlier one. */
    bool saveFile (const juce::File& file, const juce::MemoryBlock& data)
    {
        std::FILE* f = std::fopen (file.getFullPathName().toRawUTF8(), "wb");
        if (f == nullptr)
            return false;

        // Empty data counts as written without calling fwrite, so the broken-file case of zero
        // bytes succeeds.
        const bool written = data.getSize() == 0 || std::fwrite (data.getData(), 1, data.getSize(), f) == data.getSize();
        // fclose comes first in the expression so that the file is closed even after a failed
        // write. Its result matters too, as buffered data may only reach the disk at this point.
        return std::fclose (f) == 0 && written;
    }

    // Counts on top of the value passed in files, so the caller must start it at zero. Subfolders
    // are included.
    int64_t folderSize (const juce::File& folder, int& files)
    {
        int64_t total = 0;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        {
            total += entry.getFileSize();
            ++files;
        }
        return total;
    }
}

//==============================================================================
juce::StringArray TestLibraryGenerator::profileNames()
{
    juce::StringArray names;
    for (const auto& row : profileTable)
        names.add (row.name);
    return names;
}

juce::String TestLibraryGenerator::profileHelp()
{
    juce::String text;
    // Pads the names to ten characters so that the help texts line up in a column.
    for (const auto& row : profileTable)
        text << "  " << juce::String (row.name).paddedRight (' ', 10) << row.help << "\n";
    return text;
}

juce::File TestLibraryGenerator::placeFolder()
{
    auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});

    // Falls back to ~/.local/share when the variable is unset or holds a relative path, as the XDG
    // base directory rules ask.
    const auto base = juce::File::isAbsolutePath (dataHome)
                          ? juce::File (dataHome)
                          : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");

    return base.getChildFile ("Tollvane").getChildFile ("Velmo Samples");
}

bool TestLibraryGenerator::makePlan (const juce::String& profile, uint64_t seed, Plan& plan)
{
    const auto* row = findProfile (profile);
    // Returns before the plan is touched, so an unknown name leaves the caller's plan as it was.
    if (row == nullptr)
        return false;

    // Replaces whatever the caller's plan held; from here on the result is true.
    plan.clear();

    if (row->banks != nullptr)
    {
        // Built once and used for both parts, so release samples cover the same notes and
        // microphones as the banks.
        const auto part = row->banks();
        addBankNotes (plan, part, seed);

        if (row->release)
            addReleaseSamples (plan, part, seed);
    }

    if (row->mechanical)
        addMechanicalNoises (plan, seed);

    if (row->movement)
        addMovementLoops (plan, seed);

    if (row->felt)
        addFeltLayer (plan, seed);

    if (row->extra != nullptr)
        row->extra (plan, seed);

    if (row->ambience != nullptr)
        row->ambience (plan, seed);

    // Set on all jobs at the end, so the add functions need not know the profile. A part added
    // below this loop would keep its job's default level.
    for (auto& job : plan)
        job.flacLevel = row->flacLevel;

    return true;
}

// Handles one job from start to finish, using only the job, the root and its own locals, so
// several threads can run it at once on different jobs.
bool TestLibraryGenerator::writeItem (const FileJob& job, const juce::File& root, juce::String& error)
{
    const auto file = root.getChildFile (job.path);

    if (job.format == Format::folder)
    {
        if (! file.createDirectory())
        {
            error = "cannot create folder " + file.getFullPathName();
            return false;
        }
        return true;
    }

    // generate has already made these folders; createDirectory also succeeds on an existing one,
    // so the function works when called on its own.
    if (! file.getParentDirectory().createDirectory())
    {
        error = "cannot create folder " + file.getParentDirectory().getFullPathName();
        return false;
    }

    if (job.format == Format::bytes)
    {
        if (! saveFile (file, job.bytes))
        {
            error = "cannot write " + file.getFullPathName();
            return false;
        }
        return true;
    }

    juce::AudioBuffer<float> buffer (job.channels, job.frames);
    // A new AudioBuffer is not zeroed. Clearing it gives renderers a silent start and makes a job
    // without a closure write silence rather than random memory.
    buffer.clear();

    if (job.render)
        job.render (buffer);

    if (! encodeAndSave (job, buffer, file, error))
        return false;

    if (job.scaledCopyPath.isEmpty())
        return true;

    const auto copy = root.getChildFile (job.scaledCopyPath);
    // The buffer is scaled in place, so this must come after the original is saved. The copy
    // shares the job's format, rate and FLAC level.
    buffer.applyGain (job.scaledCopyGain);
    return encodeAndSave (job, buffer, copy, error);
}

bool TestLibraryGenerator::encodeAndSave (const FileJob& job, const juce::AudioBuffer<float>& buffer, const juce::File& file,
                                          juce::String& error)
{
    // The file is encoded in memory and saved in one go: a FileOutputStream would sync every file
    // to the disk, which makes a large library take many times longer to write.
    juce::MemoryBlock encoded;
    // With false the stream starts the block afresh instead of appending to it.
    auto stream = std::make_unique<juce::MemoryOutputStream> (encoded, false);
    // Declared after the block and so destroyed before it, also on the early returns: a writer
    // that finishes its file on destruction still has a valid block to write into.
    std::unique_ptr<juce::AudioFormatWriter> writer (createWriter (job.format, stream.get(), job.sampleRate, job.channels, job.flacLevel));

    // The stream still belongs to its unique_ptr here and is freed on return, which is why
    // release() must wait until after this check.
    if (writer == nullptr)
    {
        error = "no writer for " + file.getFullPathName();
        return false;
    }

    stream.release(); // the writer owns it now

    if (! writeAudio (*writer, job.format, buffer))
    {
        error = "cannot encode the audio of " + file.getFullPathName();
        return false;
    }

    writer.reset(); // finishes the encoding (headers, FLAC stream info) and flushes into the block

    if (! saveFile (file, encoded))
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }
    return true;
}

// Runs all checks before it deletes or writes anything; each failure returns early with a message.
// A run that fails later leaves a partial library with its marker, which the next run may replace.
TestLibraryGenerator::Result TestLibraryGenerator::generate (const Options& options) const
{
    Result result;
    const auto startTicks = juce::Time::getHighResolutionTicks();
    const auto& root = options.folder;

    Plan plan;
    // Planning touches no disk, so a mistyped profile name cannot cost the user an existing
    // library.
    if (! makePlan (options.profile, options.seed, plan))
    {
        result.message = "unknown profile \"" + options.profile + "\" (profiles: " + profileNames().joinIntoString (", ") + ")";
        return result;
    }

    // The folder may be deleted with all its contents below, so an empty path, the file system
    // root and the home folder are refused outright, marker or not.
    if (root.getFullPathName().isEmpty() || root == juce::File ("/")
        || root == juce::File::getSpecialLocation (juce::File::userHomeDirectory))
    {
        result.message = "refusing to write a library into \"" + root.getFullPathName() + "\"";
        return result;
    }

    if (root.existsAsFile())
    {
        result.message = root.getFullPathName() + " is a file";
        return result;
    }

    // Only an empty folder or one this tool made is (re)written: a real library must never be touched.
    if (root.isDirectory() && root.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") > 0)
    {
        // The marker is the only proof that the folder came from this tool. An empty folder needs
        // none, as nothing would be lost.
        if (! root.getChildFile (markerFileName).existsAsFile())
        {
            result.message = root.getFullPathName() + " is not empty and was not made by make-test-library";
            return result;
        }

        // Passing false keeps the deletion from following symbolic links, so what a link points to
        // stays untouched.
        if (! root.deleteRecursively (false))
        {
            result.message = "cannot remove the earlier library in " + root.getFullPathName();
            return result;
        }
    }

    // The marker goes in before any sample. If the run is then interrupted, the half-filled folder
    // is still recognised and can be written again.
    if (! root.createDirectory()
        || ! root.getChildFile (markerFileName).replaceWithText ("profile " + options.profile + "\nseed " + juce::String ((juce::uint64) options.seed) + "\n"))
    {
        result.message = "cannot create " + root.getFullPathName();
        return result;
    }

    // Folders first, in plan order, so that the writers never race to create them.
    std::set<juce::String> folders;
    // Holds each folder once, so that a folder shared by hundreds of files is created a single
    // time.
    for (const auto& job : plan)
    {
        // The copy's folder differs from the job's own (sustainpedal instead of normal). For jobs
        // without a copy the path is empty, which gives an empty parent and is skipped.
        for (const auto& path : { job.path, job.scaledCopyPath })
        {
            // A file directly in the root has no folder to make (upToLastOccurrenceOf would return its whole name).
            auto parent = job.format == Format::folder && path == job.path ? path
                          : path.containsChar ('/')                        ? path.upToLastOccurrenceOf ("/", false, false)
                                                                           : juce::String();
            // insert().second is true only for a path not seen before. createDirectory also makes
            // the levels above, so "normal/close" needs no entry for "normal".
            if (parent.isNotEmpty() && folders.insert (parent).second && ! root.getChildFile (parent).createDirectory())
            {
                result.message = "cannot create folder " + root.getChildFile (parent).getFullPathName();
                return result;
            }
        }
    }

    // Zero or less asks for one thread per CPU; either way the count is held within 1 to 64.
    const int threads = juce::jlimit (1, 64, options.threads > 0 ? options.threads : juce::SystemStats::getNumCpus());
    // fetch_add hands each index to exactly one thread, so no job is written twice and the plan
    // needs no lock.
    std::atomic<size_t> next { 0 };
    // Lets the other threads stop early; jobs already begun are still finished.
    std::atomic<bool> failed { false };
    std::mutex errorLock;
    juce::String firstError;

    auto work = [&] {
        for (;;)
        {
            const auto index = next.fetch_add (1);
            // The counter runs past the end once for each thread, which is harmless, as such an
            // index is only compared.
            if (index >= plan.size() || failed.load())
                return;

            juce::String error;
            if (! writeItem (plan[index], root, error))
            {
                const std::lock_guard<std::mutex> lock (errorLock);
                // exchange returns the old value, so only the first failure stores its text; later
                // ones are dropped.
                if (! failed.exchange (true))
                    firstError = error;
            }
        }
    };

    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread works too: with one thread the pool stays empty and
    // everything runs in work() below.
    for (int i = 1; i < threads; ++i)
        pool.emplace_back (work);
    work();
    // The joins must come before any return, since destroying a running std::thread ends the
    // program. They also make it valid to read firstError without the lock afterwards.
    for (auto& t : pool)
        t.join();

    if (failed.load())
    {
        result.message = firstError;
        return result;
    }

    int files = 0;
    // Measured on the disk rather than from the plan, so the scaled copies are counted as well.
    // The bytes include the small marker, the file count does not.
    result.bytes = folderSize (root, files);
    result.files = files - 1; // not the marker
    // Counts the folders collected above, not the levels that hold only other folders:
    // "normal/close" counts, "normal" by itself does not.
    result.folders = (int) folders.size();
    result.seconds = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - startTicks);
    // Reached only when every job succeeded; no earlier return sets it.
    result.ok = true;
    return result;
}
