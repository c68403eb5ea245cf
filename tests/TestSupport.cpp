/*
 * Gives the tests their shared groundwork: scratch folders, generated sample libraries, audio
 * files, parameter trees, simulated mouse input and signal measurements. Libraries come from an
 * external generator program and pass through a cache on disk that test processes share, then
 * through a map that lasts for one process. The stub format and its writer belong together, one
 * producing the header line that the other parses. The measuring functions work on plain sample
 * arrays and keep no state between calls.
 */
#include "TestSupport.h"

#include "MessagePump.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <random>
#include <vector>

#include "core/ParameterTable.h"
#include "core/VelmoProcessor.h"
#include "sampler/SamplerEngine.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace TestSupport
{
    juce::File home()
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    }

    juce::File freshFolder (const juce::String& name)
    {
        // The scratch folder lies beside HOME, not in it, so nothing written here shows up in a
        // search of the home folder. A name already taken gets a number: a second request for
        // "demo" gives "demo2".
        auto folder = home().getParentDirectory().getChildFile ("scratch").getNonexistentChildFile (name, {}, false);
        folder.createDirectory();
        return folder;
    }

    // Returns the exit code of the command, or -1 if it could not be started or had to be killed.
    // Output is filled in only when the process has finished, so after -1 the caller's string is
    // unchanged.
    int run (const juce::StringArray& command, juce::String* output, int timeoutMs)
    {
        juce::ChildProcess process;

        if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return -1;

        // Read before waiting: a child that prints more than the pipe can hold would otherwise
        // block on writing and never exit.
        auto text = process.readAllProcessOutput();

        if (! process.waitForProcessToFinish (timeoutMs))
        {
            process.kill();
            return -1;
        }

        if (output != nullptr)
            *output = text;

        return (int) process.getExitCode();
    }

    // Makes one library per profile and process and hands the same folder to each later caller, so
    // a test that changes files in it changes them for the tests that follow. Use makeLibrary with
    // a folder from freshFolder for a private copy.
    juce::File sharedLibrary (const juce::String& profile)
    {
        static std::map<juce::String, juce::File> made;

        if (auto found = made.find (profile); found != made.end())
            return found->second;

        auto folder = freshFolder ("shared-" + profile);

        if (! makeLibrary (folder, profile))
            ADD_FAILURE() << "cannot generate the " << profile << " library";

        // Stored after a failed generation too, so the failure is reported once and later calls
        // get the same folder without another attempt.
        made[profile] = folder;
        return folder;
    }

    bool waitForLoad (const SamplerEngine& engine, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        // Polls without running the message loop, so it suits only loading that finishes without
        // help from the calling thread. Use waitUntil where messages must be delivered.
        while (engine.isLoading())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            juce::Thread::sleep (2);
        }

        return true;
    }

    // Selects an option by its text, so tests do not depend on the order of the options. The
    // assertions leave only this function; the calling test goes on after a wrong id or text.
    void choose (juce::AudioProcessorValueTreeState& parameters, const juce::String& id, const juce::String& choice)
    {
        auto* parameter = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (id));
        ASSERT_NE (parameter, nullptr) << id;
        const int index = parameter->choices.indexOf (choice);
        ASSERT_GE (index, 0) << choice;
        // Hosts deal in values from 0 to 1, so the index is scaled first: with three options,
        // index 1 becomes 0.5.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) index));
    }

    // Takes the value in the parameter's own unit, such as Hz or dB, and scales it to the 0 to 1
    // that the host call expects.
    void setParameter (VelmoProcessor& p, const char* id, float value)
    {
        auto* parameter = p.parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Reads the whole file into memory. A file that no basic format can open gives a buffer with
    // no channels and no samples, which callers can test for.
    juce::AudioBuffer<float> readAudio (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        juce::AudioBuffer<float> audio;

        if (reader != nullptr)
        {
            audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
            reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        }

        return audio;
    }

    float rms (const juce::AudioBuffer<float>& buffer, int channel)
    {
        return buffer.getRMSLevel (channel, 0, buffer.getNumSamples());
    }

    bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits)
    {
        file.getParentDirectory().createDirectory();
        // FileOutputStream appends to an existing file, so an old one must go first or the new WAV
        // would land behind its data.
        file.deleteFile();
        std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            stream.get(), sampleRate, (unsigned) audio.getNumChannels(), bits, {}, 0));

        if (writer == nullptr)
            return false;

        // On success the writer deletes the stream, so the unique_ptr has to let go of it. Above,
        // where no writer was made, the unique_ptr still owns the stream and frees it. The writer
        // is destroyed on return, which completes the file.
        stream.release(); // the writer owns it now
        return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    namespace
    {
        // Computes its audio instead of decoding any: a sine with a period of 100 frames, moving
        // between 0.25 and 0.75, with a NaN at frame 10 for testing how readers treat bad samples.
        // Frame 0 is 0.5, frame 25 is 0.75 and frame 75 is 0.25. The base class takes ownership of
        // the stream.
        class StubReader : public juce::AudioFormatReader
        {
        public:
            StubReader (juce::InputStream* in, double rate, juce::int64 frames, unsigned int channels)
                : juce::AudioFormatReader (in, "stub")
            {
                sampleRate = rate;
                lengthInSamples = frames;
                numChannels = channels;
                bitsPerSample = 32;
                usesFloatingPointData = true;
            }

            bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                              juce::int64 startSampleInFile, int numSamples) override
            {
                for (int c = 0; c < numDestChannels; ++c)
                {
                    if (destChannels[c] == nullptr)
                        continue;

                    // JUCE passes int pointers even for floating-point formats;
                    // usesFloatingPointData tells it that the buffers hold floats.
                    auto* dest = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer;

                    for (int i = 0; i < numSamples; ++i)
                    {
                        // Counted from the start of the file, so a frame has the same value
                        // however the reads are split up.
                        const auto frame = startSampleInFile + i;
                        dest[i] = frame == 10 ? std::numeric_limits<float>::quiet_NaN()
                                              : (float) (0.5 + 0.25 * std::sin ((double) frame * juce::MathConstants<double>::twoPi / 100.0));
                    }
                }
                return true;
            }
        };
    }

    StubFormat::StubFormat (const juce::StringArray& extensions) : juce::AudioFormat ("stub", extensions) {}

    // Expects one line with the sample rate, the frame count and the channel count, separated by
    // single spaces, as writeStub writes it. With any other number of words it returns null, and
    // the stream stays with the caller unless deletion was asked for.
    juce::AudioFormatReader* StubFormat::createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails)
    {
        const auto words = juce::StringArray::fromTokens (in->readNextLine(), " ", "");

        if (words.size() != 3)
        {
            if (deleteStreamIfOpeningFails)
                delete in;
            return nullptr;
        }

        return new StubReader (in, words[0].getDoubleValue(), words[1].getLargeIntValue(), (unsigned) words[2].getIntValue());
    }

    // The file holds nothing but the header line, so even a very long recording takes a few bytes
    // on disk.
    juce::File writeStub (const juce::File& file, double sampleRate, int frames, int channels)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText (juce::String (sampleRate) + " " + juce::String (frames) + " " + juce::String (channels) + "\n");
        return file;
    }

    bool waitUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        return MessagePump::runUntil (condition, timeoutMs);
    }

    // Fills the folder with a generated library and returns whether that worked. An empty or
    // absent folder is filled from the cache, which is made first if needed; a folder with visible
    // content goes straight to the generator.
    bool makeLibrary (const juce::File& folder, const juce::String& profile, int seed)
    {
        const auto generate = [&] (const juce::File& target) {
            juce::String out;
            const int code = run ({ VELMO_MAKE_TEST_LIBRARY, "--profile", profile, "--seed", juce::String (seed),
                                    "--out", target.getFullPathName() },
                                  &out);
            if (code != 0)
            {
                DBG (out);
            }
            return code == 0;
        };

        // Generating is slow in the sanitizer builds, and most test processes want the same small
        // libraries: each one is made once per build of the tool and copied from there. A folder
        // that already holds something is left to the tool itself, whose rules decide about it.
        // clang-format off
        if (folder.isDirectory() && folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories
                                                                   | juce::File::ignoreHiddenFiles) > 0)
            return generate (folder);
        // clang-format on

        const juce::File tool (VELMO_MAKE_TEST_LIBRARY);
        // The path, modification time and size of the tool identify its build, so rebuilding it
        // makes the old entries unreachable. A key has the form hash-time-size-demo-1 for profile
        // "demo" and seed 1.
        const auto key = juce::String::toHexString (juce::String (VELMO_MAKE_TEST_LIBRARY).hashCode64())
                         + "-" + juce::String (tool.getLastModificationTime().toMilliseconds())
                         + "-" + juce::String (tool.getSize()) + "-" + profile + "-" + juce::String (seed);
        // Under the build folder, outside the per-process HOME, so that processes share it. Only
        // the current build of the tool's libraries are kept: older ones are removed.
        const juce::File cacheRoot (VELMO_TEST_LIBRARIES);
        // Cuts the key before the profile, leaving hash-time-size, which all libraries of this
        // build share.
        const auto toolKey = key.upToFirstOccurrenceOf ("-" + profile + "-", false, false);

        // Unfinished ".part-" folders of the current build also begin with toolKey, so the work of
        // a process running alongside is not removed.
        for (const auto& entry : juce::RangedDirectoryIterator (cacheRoot, false, "*", juce::File::findDirectories))
            if (! entry.getFile().getFileName().startsWith (toolKey))
                entry.getFile().deleteRecursively();

        const auto cached = cacheRoot.getChildFile (key);

        if (! cached.isDirectory())
        {
            // Made under a unique name and renamed into place, so that test processes running at
            // the same time never see half a library.
            const auto building = cacheRoot.getChildFile (key + ".part-" + juce::String (juce::Random().nextInt64()));

            if (! cacheRoot.createDirectory() || ! generate (building))
            {
                building.deleteRecursively();
                return false;
            }

            // Both names lie in cacheRoot, so this is a plain rename within one file system. It
            // fails if a filled folder is already there. Should cached still be absent afterwards,
            // the copy below fails and the caller gets false.
            if (::rename (building.getFullPathName().toRawUTF8(), cached.getFullPathName().toRawUTF8()) != 0)
                building.deleteRecursively(); // another process put the same library there first
        }

        if (! folder.createDirectory())
            return false;

        // The "/." copies the contents, hidden files included, into the folder rather than
        // creating a subfolder named after the key.
        return run ({ "cp", "-a", cached.getFullPathName() + "/.", folder.getFullPathName() }) == 0;
    }

    // The same seed and buffer size give the same noise on each run. Channels are filled one after
    // another from a single generator, so they differ from each other.
    juce::AudioBuffer<float> whiteNoise (int channels, int samples, unsigned seed, float level)
    {
        std::mt19937 generator (seed);
        std::uniform_real_distribution<float> dist (-level, level);
        juce::AudioBuffer<float> buffer (channels, samples);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                buffer.setSample (c, i, dist (generator));

        return buffer;
    }

    // Compares exactly, without tolerance, so a NaN makes the buffers differ. The second buffer
    // may have more channels than the first; the extra ones are ignored.
    bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumSamples() != b.getNumSamples() || a.getNumChannels() > b.getNumChannels())
            return false;

        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                if (a.getSample (c, i) != b.getSample (c, i))
                    return false;

        return true;
    }

    juce::String renderToolPath()
    {
        return VELMO_RENDER_TOOL;
    }

    // Measures the power at one frequency with the Goertzel algorithm, which needs one
    // multiplication by the coefficient per sample and no full transform. Dividing by count
    // squared makes the result independent of length: a sine of amplitude 1 that fits a whole
    // number of periods gives 0.25. The count must be above zero.
    double tonePower (const float* samples, size_t count, double hz, double sampleRate)
    {
        const double coefficient = 2.0 * std::cos (2.0 * juce::MathConstants<double>::pi * hz / sampleRate);
        double s1 = 0.0, s2 = 0.0;

        for (size_t i = 0; i < count; ++i)
        {
            const double s = samples[i] + coefficient * s1 - s2;
            s2 = s1;
            s1 = s;
        }

        return (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / ((double) count * (double) count);
    }

    // Adds up tonePower at steps of 1 Hz, both ends included. Compare results only between signals
    // of equal length and rate, because a tone also registers at neighbouring steps. For one
    // second of a 440 Hz sine of amplitude 1, the steps 439, 440 and 441 give about 0.0156, 0.0625
    // and 0.0156.
    double bandPower (const float* samples, size_t count, double sampleRate, double lowHz, double highHz)
    {
        std::vector<float> windowed (samples, samples + count);

        // The Hann window fades both ends to zero, so a loud tone outside the band leaks far less
        // into it.
        for (size_t i = 0; i < count; ++i)
            windowed[i] *= (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (double) i / (double) count));

        double sum = 0.0;

        for (double hz = lowHz; hz <= highHz; hz += 1.0)
            sum += tonePower (windowed.data(), count, hz, sampleRate);

        return sum;
    }

    // Without arguments the host carries the instrument's own parameters; the other constructor
    // takes any layout, such as fixtureLayout.
    ParameterHost::ParameterHost() : ParameterHost (ParameterTable::createLayout()) {}

    ParameterHost::ParameterHost (juce::AudioProcessorValueTreeState::ParameterLayout layout)
        : ParameterTreeHost (std::move (layout))
    {
    }

    // A small set with each common kind of parameter: plain, skewed, stepped, signed, switch,
    // integer and choice. Tests can rely on these ranges and defaults while the instrument's own
    // table changes.
    juce::AudioProcessorValueTreeState::ParameterLayout fixtureLayout()
    {
        using Range = juce::NormalisableRange<float>;
        const auto labelled = [] (const char* label) { return juce::AudioParameterFloatAttributes().withLabel (label); };
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "plain", 1 }, "Plain", Range (0.0f, 1.0f), 0.0f));
        // The skew of 0.3 gives low frequencies more of the travel: the normalised value 0.5 is
        // about 2002 Hz, not the middle of the range.
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "freq", 1 }, "Freq", Range (20.0f, 20000.0f, 1.0f, 0.3f),
                                                                 1000.0f, labelled ("Hz")));
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Gain", Range (-60.0f, 6.0f, 0.1f), 0.0f,
                                                                 labelled ("dB")));
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "pitch", 1 }, "Pitch", Range (-12.0f, 12.0f, 0.01f), 0.0f,
                                                                 labelled ("st")));
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "time", 1 }, "Time", Range (0.0f, 10.0f, 0.1f), 1.0f,
                                                                 labelled ("s")));
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "on", 1 }, "On", true));
        layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "mode", 1 }, "Mode", 0, 2, 1));
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "choice", 1 }, "Choice",
                                                                  juce::StringArray { "Low", "Mid", "High" }, 0));
        return layout;
    }

    // The press position and time equal the current ones and the drag flag is false, so the event
    // reads as a click or press without movement. A null originator means the component itself.
    juce::MouseEvent mouseEvent (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods, int clicks,
                                 juce::Component* originator)
    {
        auto* origin = originator != nullptr ? originator : &component;
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), position, mods, juce::MouseInputSource::defaultPressure,
                 juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                 juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &component, origin, now, position,
                 now, clicks, false };
    }

    juce::MouseWheelDetails wheel (float deltaY)
    {
        // The braces clear every other field, so there is no sideways movement and no reversed,
        // smooth or inertial flag.
        juce::MouseWheelDetails details {};
        details.deltaY = deltaY;
        return details;
    }

    juce::Image paintComponent (juce::Component& component, float scale)
    {
        // The software image type keeps the pixels in ordinary memory, whatever the platform's
        // native image is. It starts transparent, and a component of 200 by 100 at scale 1.5 gives
        // 300 by 150 pixels.
        juce::Image image (juce::Image::ARGB, juce::roundToInt (component.getWidth() * scale),
                           juce::roundToInt (component.getHeight() * scale), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        component.paintEntireComponent (g, false);
        return image;
    }

    // Reads the value in the parameter's own unit. The id must exist in the layout, here and in
    // the two functions below, as none of them checks it.
    float ParameterHost::value (const juce::String& id) const
    {
        return parameters.getRawParameterValue (id)->load();
    }

    void ParameterHost::set (const juce::String& id, float v)
    {
        auto* p = parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }

    float ParameterHost::defaultOf (const juce::String& id) const
    {
        auto* p = parameters.getParameter (id);
        // getDefaultValue is normalised, so it is converted to the same unit that value returns.
        return p->convertFrom0to1 (p->getDefaultValue());
    }

    // Tries each frequency from lo to hi and returns the one with the most power, so the answer is
    // no finer than step: 430 to 450 Hz at 0.5 tries 41 candidates. On a tie the lowest wins, and
    // silence gives lo. The range from to from + count must lie inside x, count must be at least 2
    // and step above zero.
    double peakFrequency (const std::vector<float>& x, int from, int count, double rate, double lo, double hi, double step)
    {
        const double pi = juce::MathConstants<double>::pi;
        double best = lo, bestPower = -1.0;

        for (double f = lo; f <= hi; f += step)
        {
            std::complex<double> sum;
            const std::complex<double> rot = std::polar (1.0, -2.0 * pi * f / rate);
            // Turned by a fixed angle per sample, which replaces a sine and cosine call for each
            // one.
            std::complex<double> phasor = 1.0;

            for (int n = 0; n < count; ++n)
            {
                const double w = 0.5 - 0.5 * std::cos (2.0 * pi * n / (count - 1));
                sum += phasor * (w * (double) x[(size_t) (from + n)]);
                phasor *= rot;
            }

            if (std::norm (sum) > bestPower)
            {
                bestPower = std::norm (sum);
                best = f;
            }
        }

        return best;
    }
}

bool TestSupport::pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs)
{
    // Same wait as waitUntil, so the condition is checked and the timeout applied in one place.
    return waitUntil (done, timeoutMs);
}
