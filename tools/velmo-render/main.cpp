// velmo-render: renders MIDI through the processor offline and writes a WAV file, so the engine can
// be heard and measured without audio devices or a display.

#include "OfflineRenderer.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <iostream>
#include <optional>

namespace
{
    // These values become the process's exit status. A thrown BadInput ends as 2, while renderWith
    // returns 1 itself, also when no sample library is found or its loading does not finish.
    enum ExitCode
    {
        exitOk = 0,
        exitRenderFailed = 1, // the render or the output file failed
        exitBadInput = 2      // bad arguments or unreadable input files
    };

    // One string built from adjacent literals, printed to stdout for --help and to stderr when
    // there are no arguments. The defaults it quotes are repeated by hand from Options (48000 and
    // 256) and from renderWith (the 2 s tail), so a change there has to be made here too.
    const char* const usage =
        "usage: velmo-render [options] (--out FILE.wav | --stats)\n"
        "  --midi FILE.mid      standard MIDI file to play (all tracks merged)\n"
        "  --notes LIST         inline notes note:velocity:start:duration, comma separated,\n"
        "                       times in seconds, e.g. \"60:100:0:1.0,64:90:0.5:1.0\"\n"
        "  --out FILE.wav       stereo WAV to write (24-bit unless --float)\n"
        "  --float              write 32-bit float samples\n"
        "  --rate HZ            sample rate (default 48000)\n"
        "  --block N            block size in samples (default 256)\n"
        "  --seconds S          length (default: end of the MIDI plus a 2 s tail)\n"
        "  --set ID=VALUE       set a parameter, in its own units (repeatable)\n"
        "  --set-at S:ID=VALUE  set a parameter before the block that contains S seconds (repeatable)\n"
        "  --cc CC:VALUE:S[:CH] a controller message at S seconds, channel 1 unless given (repeatable)\n"
        "  --moment NAME        load a moment (factory or user) before the --set options\n"
        "  --parameters         list the parameter IDs for --set, with their ranges and defaults\n"
        "  --state FILE         restore a state file saved by the standalone\n"
        "  --library FOLDER     sample library folder\n"
        "  --seed N             seed for the voices' randomness, the room air, the loops' start points\n"
        "                       the effects' noise and the raindrops\n"
        "  --bpm N              host tempo in beats per minute (default: no tempo, 120)\n"
        "  --stats              print the latency, the render time per block, the realtime factor\n"
        "                       and how many samples the output clamp changed, how many\n"
        "                       non-finite samples were silenced before it and how many notes\n"
        "                       played past their stream's data (a render with any fails)\n"
        "  --midi-log FILE      write every block's MIDI as the synthesiser received it: one line\n"
        "                       per event, \"sample channel status data1 data2\", and \"pan P\"\n"
        "                       after a raindrop note-on (channel 16)\n"
        "  --help               show this text\n"
        "\n"
        "Without --library the instrument's own search finds the library: the folder saved in its\n"
        "settings (~/.config/Tollvane/Velmo.settings), then ~/Music/Audio Music Apps, the system\n"
        "folder, $XDG_DATA_HOME/Tollvane (~/.local/share/Tollvane), ~/Documents/Tollvane, and a\n"
        "\"Velmo Samples\" folder beside or above the program. No library ships with velmo:\n"
        "make-test-library --profile demo --place generates one where the search finds it.\n";

    // The command line after parsing but before anything is opened or applied. An empty juce::File
    // or String means the option was not given.
    struct Options
    {
        juce::File midiFile, outFile, stateFile, libraryFolder;
        juce::String notes;
        // A list of pairs rather than a map: repeated options are all kept and are applied in
        // command-line order.
        std::vector<std::pair<juce::String, juce::String>> parameterSets;
        // Only the time is parsed at this stage. The value stays text because its meaning depends
        // on the parameter, which exists only once a renderer does.
        struct TimedSet
        {
            double seconds;
            juce::String id, value;
        };
        std::vector<TimedSet> timedSets;
        std::vector<OfflineRenderer::Controller> controllers;
        juce::String moment;
        double sampleRate = 48000.0;
        int blockSize = 256;
        // Optional because the fallback length depends on the loaded events and is worked out in
        // renderWith.
        std::optional<double> seconds;
        // 0 is a valid seed, so absence needs its own state rather than a special number.
        std::optional<juce::int64> seed;
        std::optional<double> bpm;
        juce::File midiLog;
        bool floatSamples = false;
        bool stats = false;
        bool help = false;
        bool listParameters = false;
    };

    // Carries a complete message from the parsing helpers or renderWith up to main, which prints
    // it and turns it into exit code 2.
    struct BadInput
    {
        juce::String message;
    };

    // Turns the bool of parseNumber into an exception that names the option, so the branches of
    // parseOptions need no error path of their own.
    double parseNumberOrThrow (const juce::String& option, const juce::String& text)
    {
        double value = 0.0;

        if (! OfflineRenderer::parseNumber (text, value))
            throw BadInput { option + " expects a number, not \"" + text + "\"" };

        return value;
    }

    // Both limits are inclusive. They must lie within the range of juce::int64, since they bound
    // the final cast and are cast themselves for the message.
    juce::int64 parseWholeNumberOrThrow (const juce::String& option, const juce::String& text,
                                         double minimum, double maximum)
    {
        const auto value = parseNumberOrThrow (option, text);

        if (value != std::round (value) || value < minimum || value > maximum)
            throw BadInput { option + " expects a whole number " + juce::String ((juce::int64) minimum)
                             + " to " + juce::String ((juce::int64) maximum) + ", not \"" + text + "\"" };

        return (juce::int64) value;
    }

    /** Splits "id=value" into its two parts. */
    std::pair<juce::String, juce::String> parseAssignment (const juce::String& option, const juce::String& assignment)
    {
        // Splits at the first equals sign, so the value may contain more of them: "x = a=b" gives
        // "x" and " a=b". The ID is trimmed and the value is passed on as typed.
        const auto id = assignment.upToFirstOccurrenceOf ("=", false, false).trim();

        // Without an equals sign upToFirstOccurrenceOf returns the whole text, which would pass
        // for an ID, so the sign is tested separately.
        if (! assignment.containsChar ('=') || id.isEmpty())
            throw BadInput { option + " expects id=value, not \"" + assignment + "\"" };

        return { id, assignment.fromFirstOccurrenceOf ("=", false, false) };
    }

    // A relative path is taken from the working directory, as a shell user expects; getChildFile
    // returns an absolute path unchanged.
    juce::File fileFromArgument (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    // Walks the arguments once from left to right. A single-valued option given twice keeps its
    // last value, and the first unusable argument ends the walk with BadInput.
    Options parseOptions (const juce::StringArray& args)
    {
        Options options;

        for (int i = 0; i < args.size(); ++i)
        {
            const auto option = args[i];
            // Takes the next argument, whatever its text, and moves the loop's index past it so
            // that it is not read as an option. Each call consumes one argument, so a branch must
            // call it once and keep the result if it needs the text again.
            const auto value = [&] {
                if (i + 1 >= args.size())
                    throw BadInput { option + " needs a value" };

                return args[++i];
            };

            if (option == "--midi")
                options.midiFile = fileFromArgument (value());
            else if (option == "--notes")
                options.notes = value();
            else if (option == "--out")
                options.outFile = fileFromArgument (value());
            else if (option == "--state")
                options.stateFile = fileFromArgument (value());
            else if (option == "--library")
                options.libraryFolder = fileFromArgument (value());
            else if (option == "--float")
                options.floatSamples = true;
            else if (option == "--stats")
                options.stats = true;
            else if (option == "--help" || option == "-h")
                options.help = true;
            else if (option == "--parameters")
                options.listParameters = true;
            else if (option == "--rate")
            {
                // The number is stored before its range is checked; that is harmless because a
                // throw discards the whole Options object.
                options.sampleRate = parseNumberOrThrow (option, value());

                if (options.sampleRate < 8000.0 || options.sampleRate > 384000.0)
                    throw BadInput { "--rate expects 8000 to 384000 Hz" };
            }
            else if (option == "--block")
            {
                // The upper limit of 16384 also makes the narrowing to int lossless.
                options.blockSize = (int) parseWholeNumberOrThrow (option, value(), 1, 16384);
            }
            else if (option == "--seconds")
            {
                const auto seconds = parseNumberOrThrow (option, value());

                if (seconds <= 0.0)
                    throw BadInput { "--seconds expects a length above 0" };

                options.seconds = seconds;
            }
            else if (option == "--bpm")
            {
                const auto bpm = parseNumberOrThrow (option, value());

                if (bpm <= 0.0 || bpm > 1000.0)
                    throw BadInput { "--bpm expects a tempo above 0 and at most 1000" };

                options.bpm = bpm;
            }
            else if (option == "--midi-log")
            {
                options.midiLog = fileFromArgument (value());
            }
            else if (option == "--seed")
            {
                // The upper limit is 2 to the power 53. Up to there a double holds every whole
                // number exactly, so a seed within the limit survives being parsed as a double
                // without changing.
                options.seed = parseWholeNumberOrThrow (option, value(), 0, 9007199254740992.0);
            }
            else if (option == "--set")
            {
                const auto [id, text] = parseAssignment (option, value());
                options.parameterSets.emplace_back (id, text);
            }
            else if (option == "--set-at")
            {
                const auto timed = value();
                // Text with no colon comes back whole from upToFirstOccurrenceOf. "x=1" then fails
                // as a number, but a bare "2" parses, and the colon test below is what refuses it.
                // A good argument such as "1.5:x=0.3" gives 1.5 seconds, ID "x" and value "0.3".
                const auto seconds = parseNumberOrThrow (option, timed.upToFirstOccurrenceOf (":", false, false));

                if (! timed.containsChar (':') || seconds < 0.0)
                    throw BadInput { "--set-at expects seconds:id=value, not \"" + timed + "\"" };

                const auto [id, text] = parseAssignment (option, timed.fromFirstOccurrenceOf (":", false, false));
                options.timedSets.push_back ({ seconds, id, text });
            }
            else if (option == "--cc")
            {
                OfflineRenderer::Controller controller;

                // The parser's message already quotes the text and shows the expected form, so it
                // is thrown on without the option's name.
                if (auto parsed = OfflineRenderer::parseController (value(), controller); parsed.failed())
                    throw BadInput { parsed.getErrorMessage() };

                options.controllers.push_back (controller);
            }
            else if (option == "--moment")
            {
                options.moment = value();
            }
            else
            {
                throw BadInput { "unknown option \"" + option + "\"" };
            }
        }

        // Tested once the loop is over, and only when a folder was named, so a mistyped path stops
        // the run before a renderer is built.
        if (options.libraryFolder != juce::File() && ! options.libraryFolder.isDirectory())
            throw BadInput { "cannot find the library folder " + options.libraryFolder.getFullPathName() };

        // A render whose result goes nowhere is a mistake, not a request.
        if (! options.help && ! options.listParameters && options.outFile == juce::File() && ! options.stats)
            throw BadInput { "nowhere for the render to go: give --out FILE.wav, or --stats to measure it" };

        return options;
    }

    void fail (const juce::String& message)
    {
        std::cerr << "velmo-render: " << message << std::endl;
    }

    // Writes to stdout, while errors go to stderr, so the figures can be redirected on their own.
    // The block size is passed in because it is needed for the budget.
    void printStats (const OfflineRenderer::Stats& stats, int blockSize)
    {
        const auto microseconds = [] (double seconds) { return juce::String (seconds * 1.0e6, 3) + " us"; };
        // The budget is the time one block lasts when played: 256 samples at 48000 Hz give
        // 5333.333 us. A block that takes longer could not keep up live. A rate of 0 yields 0
        // instead of a division by zero.
        const auto budget = stats.sampleRate > 0.0 ? blockSize / stats.sampleRate : 0.0;

        std::cout << "blocks: " << stats.numBlocks << " of " << blockSize << " samples at "
                  << juce::String (stats.sampleRate, 0) << " Hz\n"
                  << "block time: min " << microseconds (stats.minBlockSeconds)
                  << ", mean " << microseconds (stats.meanBlockSeconds())
                  << ", max " << microseconds (stats.maxBlockSeconds)
                  << " (budget " << microseconds (budget) << ")\n"
                  << "rendered " << juce::String (stats.audioSeconds(), 3) << " s of audio in "
                  << juce::String (stats.totalSeconds, 4) << " s: realtime factor "
                  << juce::String (stats.realtimeFactor(), 1) << "x\n"
                  << "samples changed by the output clamp: " << stats.clampedSamples << "\n"
                  << "non-finite samples silenced: " << stats.nonFiniteSamples << "\n"
                  << "notes that played past their stream's data: " << stats.lateStreams << std::endl;
    }

    /** The output goes to a temporary file beside the target and replaces it only after a
        complete render, so a failed run never leaves a truncated WAV or destroys an old one. */
    struct Output
    {
        std::unique_ptr<juce::TemporaryFile> file;
        // Declared after the temporary file so that it is destroyed first: the writer closes its
        // stream before TemporaryFile deletes the file. Every early return in renderWith relies on
        // this to clean up.
        std::unique_ptr<juce::AudioFormatWriter> writer;
    };

    /** Offline every note plays exactly the frames it would with unlimited time; one that ran past
        its stream's data (a file gone or unreadable, or no stream to be had) makes a render that no
        other run would repeat. Such a render fails with a message, and nothing is written. */
    bool playedPastItsData (const OfflineRenderer::Stats& stats, const Options& options)
    {
        if (stats.lateStreams <= 0)
            return false;

        // The caller returns straight after a true result and never reaches its own printing, so
        // the figures asked for with --stats are shown here, before the error.
        if (options.stats)
            printStats (stats, options.blockSize);

        fail (juce::String (stats.lateStreams) + " note(s) played past their sample stream's data (a sample file that vanished "
                                                 "or could not be read, or no stream left): the render is incomplete");
        return true;
    }

    /** Every parameter --set accepts: its ID, its range or choices in its own units, and its default. */
    void printParameters()
    {
        // The parameters belong to a processor, so listing them needs a renderer, though nothing
        // is prepared or rendered.
        OfflineRenderer renderer;

        for (auto* p : renderer.getProcessor().getParameters())
        {
            // The ID, range and unit conversion used below come from RangedAudioParameter; a
            // parameter of another kind has no such range to print and is passed over.
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);

            if (parameter == nullptr)
                continue;

            const auto& range = parameter->getNormalisableRange();
            // getDefaultValue is normalised to 0 to 1, whereas --set takes real units. On a linear
            // range of 20 to 220, a stored default of 0.5 is printed as 120.
            const auto fallback = parameter->convertFrom0to1 (parameter->getDefaultValue());
            std::cout << parameter->paramID << "  ";

            // For a choice the converted default is its index: with three entries, a normalised
            // 0.5 becomes 1 and prints the second name. The names are listed just as --set accepts
            // them.
            if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
                std::cout << choice->choices.joinIntoString ("|") << "  default " << choice->choices[(int) fallback];
            else if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
                std::cout << "on|off  default " << (fallback > 0.5f ? "on" : "off");
            else
                std::cout << range.start << " to " << range.end << "  default " << fallback;

            std::cout << "\n";
        }

        std::cout << std::flush;
    }

    // Does one whole render and reports problems in two ways: input that cannot be used is thrown
    // as BadInput, while output, library and render failures are printed here and returned as an
    // exit code.
    int renderWith (const Options& options)
    {
        // The note list is parsed before the renderer is built, so a typing error costs no
        // start-up time. The notes are handed over further down.
        std::vector<OfflineRenderer::Note> notes;

        if (options.notes.isNotEmpty())
            if (auto parsed = OfflineRenderer::parseNotes (options.notes, notes); parsed.failed())
                throw BadInput { parsed.getErrorMessage() };

        // The host's own order: construct, store rate and block size, restore state.
        OfflineRenderer renderer;

        if (options.libraryFolder != juce::File())
            renderer.setLibraryFolder (options.libraryFolder);

        if (options.seed.has_value())
            renderer.setSeed (*options.seed);

        if (options.bpm.has_value())
            renderer.setTempo (*options.bpm);

        // State, moment and single parameters are applied from the broadest to the narrowest, so
        // that an explicit --set has the last word over what the state or the moment brought in.
        // Moving the loop over parameterSets up would let a loaded value replace a typed one.
        if (options.stateFile != juce::File())
            if (auto result = renderer.restoreState (options.stateFile); result.failed())
                throw BadInput { result.getErrorMessage() };

        if (options.moment.isNotEmpty())
            if (auto result = renderer.loadMoment (options.moment); result.failed())
                throw BadInput { result.getErrorMessage() };

        for (const auto& [id, value] : options.parameterSets)
            if (auto result = renderer.setParameter (id, value); result.failed())
                throw BadInput { result.getErrorMessage() };

        // These are checked now, before any audio is produced, so a wrong ID or value is refused
        // at once and not partway through the render.
        for (const auto& timed : options.timedSets)
            if (auto result = renderer.scheduleParameter (timed.seconds, timed.id, timed.value); result.failed())
                throw BadInput { result.getErrorMessage() };

        for (const auto& controller : options.controllers)
            renderer.addController (controller);

        if (options.midiFile != juce::File())
            if (auto result = renderer.loadMidiFile (options.midiFile); result.failed())
                throw BadInput { result.getErrorMessage() };

        // Has to outlive the render call, because the callback below borrows the stream through a
        // raw pointer. As a local of the function it does, and its destruction at the end closes
        // the log.
        std::unique_ptr<juce::FileOutputStream> midiLog;

        if (options.midiLog != juce::File())
        {
            midiLog = options.midiLog.createOutputStream();

            // JUCE opens an existing file positioned at its end. Going back to 0 and then
            // truncating there drops the old log; without both steps new lines would follow the
            // old ones. Failure here is thrown, so it gives exit code 2, whereas an unwritable WAV
            // gives 1.
            if (midiLog == nullptr || ! midiLog->setPosition (0) || ! midiLog->truncate().wasOk())
                throw BadInput { "cannot write " + options.midiLog.getFullPathName() };

            // The pointer is fetched once, before prepare, and read for each logged raindrop note,
            // so the table must stay at the same address throughout the render.
            const float* pans = renderer.getProcessor().getRenderPath().getRaindrops().getPanTable();
            auto* log = midiLog.get();

            renderer.onBlockMidi = [log, pans] (juce::int64 blockStart, const juce::MidiBuffer& midi) {
                for (const auto event : midi)
                {
                    const auto* d = event.data;
                    // A note-on with bytes 9f, 60, 100 (the last two in decimal), at offset 10 of
                    // a block starting at 512, gives "522 16 9f 60 100", followed by its pan.
                    // Positions therefore count from the start of the render, not of the block.
                    juce::String line;
                    // The low four bits of the status byte hold the channel from 0, hence the
                    // added 1. In the conditionals the literal 0 makes the result an int, so the
                    // data bytes print as numbers and not as characters. Messages shorter than
                    // three bytes show 0 for what they lack.
                    line << (blockStart + event.samplePosition) << " " << ((d[0] & 0x0f) + 1) << " "
                         << juce::String::toHexString ((int) d[0]) << " " << (event.numBytes > 1 ? d[1] : 0)
                         << " " << (event.numBytes > 2 ? d[2] : 0);

                    // The engine writes a raindrop note's pan just before the note-on.
                    if (event.numBytes > 2 && d[0] == 0x9f && d[2] > 0)
                        line << " pan " << juce::String (pans[d[1]], 4);

                    // The null line-ending argument leaves the newline as it is on every platform.
                    log->writeText (line + "\n", false, false, nullptr);
                }
            };
        }

        // Comes before the length is worked out, since getEventsEndSeconds is asked for the end of
        // the events when --seconds is absent.
        renderer.addNotes (notes);

        Output output;

        if (options.outFile != juce::File())
        {
            output.file = std::make_unique<juce::TemporaryFile> (options.outFile);
            auto stream = output.file->getFile().createOutputStream();

            // createWriterFor takes the stream over only when it succeeds. On failure the
            // unique_ptr still owns it and closes it on return; on success both point at it until
            // the release below, so nothing that can return may come between the null test and
            // that release. The depth of 32 bits is what makes JUCE's WAV writer store floats.
            if (stream != nullptr)
                output.writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), options.sampleRate, 2,
                                                                             options.floatSamples ? 32 : 24, {}, 0));
            if (output.writer == nullptr)
            {
                fail ("cannot write " + options.outFile.getFullPathName());
                return exitRenderFailed;
            }

            stream.release(); // the writer owns it now
        }

        // With --library the folder was already checked during parsing. Otherwise the processor's
        // own search must have found one, and an empty path means it did not; saying so here gives
        // a clearer message than a failed wait.
        if (options.libraryFolder == juce::File() && renderer.getProcessor().getLibraryPath().isEmpty())
        {
            fail ("no sample library found: give --library FOLDER, or generate one where the search finds it "
                  "with make-test-library --profile demo --place (see --help)");
            return exitRenderFailed;
        }

        // Rendering runs as fast as it can and would not wait for samples still loading, so
        // everything must be in memory or ready before the first block.
        if (! renderer.waitForLibraryLoad())
        {
            fail ("the sample library, its loops or textures did not finish loading");
            return exitRenderFailed;
        }

        // If the events end at 1.5 s, the default length is 3.5 s, or 168000 samples at 48000 Hz.
        // Rounding to the nearest sample keeps a product that lands just below a whole number from
        // losing one.
        const auto seconds = options.seconds.value_or (renderer.getEventsEndSeconds() + 2.0);
        const auto numSamples = (juce::int64) std::llround (seconds * options.sampleRate);

        renderer.prepare (options.sampleRate, options.blockSize);
        OfflineRenderer::Stats stats;
        // With --stats alone there is no writer and a null pointer is passed: the blocks are
        // rendered and measured, but no audio is stored.
        const auto rendered = renderer.render (numSamples, output.writer.get(), &stats);
        // Called before the result is looked at, so that a failed render is released as well.
        renderer.release();

        if (rendered.failed())
        {
            fail (rendered.getErrorMessage());
            return exitRenderFailed;
        }

        // Has to precede the replacement below: returning here leaves the audio in the temporary
        // file, which is then deleted, and an earlier WAV stays untouched.
        if (playedPastItsData (stats, options))
            return exitRenderFailed;

        if (output.writer != nullptr)
        {
            output.writer.reset(); // flushes and completes the header

            // The writer must be gone by now, because its header is completed on destruction and
            // some systems refuse to replace a file that is still open.
            if (! output.file->overwriteTargetFileWithTemporary())
            {
                fail ("cannot write " + options.outFile.getFullPathName());
                return exitRenderFailed;
            }
        }

        if (options.stats)
        {
            std::cout << "latency: " << renderer.getProcessor().getLatencySamples() << " samples\n";
            printStats (stats, options.blockSize);
        }

        return exitOk;
    }
}

int main (int argc, char* argv[])
{
    juce::StringArray args;

    // Starts at 1 to skip the program's name. Decoding as UTF-8 keeps accented letters in file and
    // moment names intact.
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    int result = exitOk;

    // Running without arguments counts as a mistake, unlike --help, so the text goes to stderr and
    // the status is 2. JUCE has not been started at this point.
    if (args.isEmpty())
    {
        std::cerr << usage;
        return exitBadInput;
    }

    {
        // Keeps JUCE's message manager alive for the block that contains all work with the
        // processor. The exit code is declared outside so that it survives the shutdown at the
        // closing brace.
        juce::ScopedJuceInitialiser_GUI juce;
        // Stays empty when parsing throws, and every branch below tests it, so a bad command line
        // goes straight to the shutdown.
        std::optional<Options> options;

        try
        {
            options = parseOptions (args);
        }
        catch (const BadInput& bad)
        {
            fail (bad.message + " (see --help)");
            result = exitBadInput;
        }

        // Help wins over the parameter list, and both win over rendering, whatever else was given.
        if (options.has_value() && options->help)
        {
            std::cout << usage;
        }
        else if (options.has_value() && options->listParameters)
        {
            printParameters();
        }
        else if (options.has_value())
        {
            try
            {
                // When this throws, the renderer and any temporary file are destroyed before the
                // handler runs, so the message is printed after the clean-up.
                result = renderWith (*options);
            }
            catch (const BadInput& bad)
            {
                fail (bad.message);
                result = exitBadInput;
            }
        }

        // Destroys JUCE's registered singletons while the message manager still exists and after
        // every renderer has gone out of scope; anything they use on the way out is therefore
        // still there.
        juce::DeletedAtShutdown::deleteAll();
    }

    return result;
}
