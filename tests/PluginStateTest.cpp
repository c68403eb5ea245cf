/*
 * Saves processor state to memory blocks and restores it, checking the byte layout, which blocks
 * are refused whole, and which single values fall back or are clamped. Small helpers drive a
 * VelmoProcessor in real parameter units, build blocks from parsed or raw text, and photograph the
 * processor in a Snapshot. The tests follow one path: bring a processor to a known condition, make
 * or damage a block, restore it, then compare. Processors are often reused across the cases of a
 * test, so a leftover from one case shows up in a later one. Moments are files on disk, which is
 * why the fixture clears them around each test.
 */
#include "MomentTestSupport.h"
#include "TestSupport.h"
#include "UnicodeTexts.h"

#include "core/VelmoProcessor.h"

#include <array>
#include <cmath>
#include <functional>

using namespace MomentTest;

namespace
{
    // Gives the parameter in its real units, such as -12 for masterGain, not in the host's 0 to 1
    // range. The id must exist, since the returned pointer is read unchecked.
    float value (VelmoProcessor& p, const juce::String& id) { return p.parameters.getRawParameterValue (id)->load(); }

    // Takes v in real units. The host-facing setter wants 0 to 1, so the value goes through the
    // parameter's own range first.
    void set (VelmoProcessor& p, const juce::String& id, float v)
    {
        auto* parameter = p.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (v));
    }

    // The stored default is normalised; converting it back makes it comparable with what value()
    // returns.
    float defaultOf (VelmoProcessor& p, const juce::String& id)
    {
        auto* parameter = p.parameters.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getDefaultValue());
    }

    // Maps a controller along the same path as live MIDI: learning is armed for the id first, then
    // one controller event on channel 1 arrives for it to catch. In the other order the event
    // would come before anything was waiting for it.
    void learn (VelmoProcessor& p, const juce::String& id, int controller)
    {
        p.midiLearn.startLearning (id);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, controller, 64), 0);
        p.midiLearn.handleIncomingMidi (midi);
    }

    juce::MemoryBlock stateOf (VelmoProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    // Takes text that parses, because the result is dereferenced even after the expectation has
    // failed. The XML is written out again by the framework, so the block's bytes need not match
    // the given text; rawBlock keeps them as they are.
    juce::MemoryBlock wrap (const juce::String& xmlText)
    {
        juce::MemoryBlock block;
        auto xml = juce::parseXML (xmlText);
        EXPECT_NE (xml, nullptr) << xmlText;
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
        return block;
    }

    /** A block in the state layout around any text, parsed or not. */
    juce::MemoryBlock rawBlock (const juce::String& text)
    {
        juce::MemoryBlock block;
        {
            // The inner scope ends the stream before the block is returned: its destructor trims
            // the block to the bytes really written.
            juce::MemoryOutputStream out (block, false);
            out.write ("VC2!", 4);
            // Counts UTF-8 bytes of the text alone, without header or final zero. For "<a/>" it is
            // 4, and the whole block is 4 + 4 + 4 + 1 = 13 bytes.
            out.writeInt ((int) text.getNumBytesAsUTF8());
            out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
            out.writeByte (0);
        }
        return block;
    }

    void restore (VelmoProcessor& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), (int) block.getSize());
    }

    /** Everything a restore may change, for comparing before and after. */
    struct Snapshot
    {
        // Normalised values, in the processor's parameter order.
        std::vector<float> values;
        juce::String name, face;
        // The mapping of "tone" stands for MIDI learn as a whole; -1 means no controller. A change
        // to another parameter's mapping doesn't show in a comparison.
        int toneController = -1;
        std::vector<float> cents;

        explicit Snapshot (VelmoProcessor& p)
        {
            for (auto* parameter : p.getParameters())
                values.push_back (parameter->getValue());

            name = p.presetManager->getCurrentName();
            face = p.presetManager->getCurrentFace();
            toneController = p.midiLearn.getMappedController ("tone");

            for (int n = 0; n < 128; ++n)
                cents.push_back (p.microtuning.getCentsOffset (n));
        }

        // Floats are compared exactly, so even a tiny drift counts as a change.
        bool operator== (const Snapshot& o) const
        {
            return values == o.values && name == o.name && face == o.face && toneController == o.toneController
                   && cents == o.cents;
        }
    };

    class PluginStateTest : public ::testing::Test
    {
    protected:
        void SetUp() override { clearAll(); }
        void TearDown() override { clearAll(); }
    };
}

TEST_F (PluginStateTest, RoundTripInANewProcessor)
{
    juce::MemoryBlock block;
    std::vector<float> savedValues;
    std::vector<float> savedCents;

    {
        // This processor lives only in the inner scope. The block and the saved numbers are all
        // that reach the second one, apart from the moment file on disk.
        VelmoProcessor first;
        // Loading "usva" first gives the moment saved below its face, so name and face differ and
        // can be told apart after the restore.
        ASSERT_TRUE (first.presetManager->loadPreset ("usva"));
        set (first, "tone", 0.8f);
        set (first, "masterGain", -12.0f);
        set (first, "sampleBank", 2.0f);
        ASSERT_TRUE (first.presetManager->saveUserPreset ("misty"));
        // A property on the root of the tree, not a parameter; it should come out as an attribute
        // of the root element.
        first.parameters.state.setProperty ("premute_tone", 0.8, nullptr);

        learn (first, "tone", 20);
        learn (first, "reverbMix", 7);
        first.microtuning.setTemperament (MicrotuningManager::werckmeisterIII);
        first.microtuning.setRootNote (3);

        block = stateOf (first);

        for (auto* parameter : first.getParameters())
            savedValues.push_back (parameter->getValue());

        for (int n = 0; n < 128; ++n)
            savedCents.push_back (first.microtuning.getCentsOffset (n));
    }

    // The framework's byte layout: magic, length, one line of XML, a zero byte.
    const auto* bytes = static_cast<const char*> (block.getData());
    // Nine bytes are the frame around the text: four of magic, four of length and the closing
    // zero. The text therefore starts at byte 8 and is the block size minus 9 long.
    ASSERT_GT (block.getSize(), (size_t) 9);
    EXPECT_EQ (juce::String (bytes, 4), "VC2!");
    EXPECT_EQ ((size_t) juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
    const auto text = juce::String::fromUTF8 (bytes + 8, (int) block.getSize() - 9);
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Parameters");
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "misty");
    EXPECT_TRUE (xml->hasAttribute ("premute_tone"));
    const int count = xml->getNumChildElements();
    // One child for each parameter, then the two extra elements, which must come last and in this
    // order.
    ASSERT_EQ (count, ParameterTable::numParameters + 2);
    EXPECT_EQ (xml->getChildElement (count - 2)->getTagName(), "MidiLearnMappings");
    EXPECT_EQ (xml->getChildElement (count - 1)->getTagName(), "Microtuning");

    VelmoProcessor second;
    // A new processor starts on "velmo", so finding "misty" later proves that the name came from
    // the block.
    EXPECT_EQ (second.presetManager->getCurrentName(), "velmo");
    // Listens from before the restore, so the single message expected below is the restore's own.
    MomentTest::ChangeCounter changes (*second.presetManager);
    restore (second, block);

    std::vector<float> restoredValues;
    for (auto* parameter : second.getParameters())
        restoredValues.push_back (parameter->getValue());

    EXPECT_EQ (restoredValues, savedValues);
    EXPECT_EQ (second.presetManager->getCurrentName(), "misty");
    EXPECT_EQ (second.presetManager->getCurrentFace(), "usva"); // read from the moment's file
    EXPECT_EQ (changes.delivered(), 1);
    EXPECT_EQ (second.midiLearn.getMappedController ("tone"), 20);
    EXPECT_EQ (second.midiLearn.getMappedController ("reverbMix"), 7);
    EXPECT_EQ (second.microtuning.getTemperament(), (int) MicrotuningManager::werckmeisterIII);
    EXPECT_EQ (second.microtuning.getRootNote(), 3);

    for (int n = 0; n < 128; ++n)
        EXPECT_NEAR (second.microtuning.getCentsOffset (n), savedCents[(size_t) n], 1.0e-4f) << n;
}

TEST_F (PluginStateTest, MalformedBlocksChangeNothing)
{
    VelmoProcessor processor;
    // Taken before the changes below. A damaged copy that was applied even in part could then undo
    // them, for example by dropping the controller 33 mapping, and the comparison would fail.
    const auto good = stateOf (processor);

    set (processor, "tone", 0.9f);
    learn (processor, "tone", 33);
    processor.presetManager->setCurrentPreset ("keep", {});
    processor.microtuning.setTemperament (MicrotuningManager::justIntonation);
    const Snapshot before (processor);

    // Each case damages its own copy, so damage doesn't add up from one case to the next.
    auto variant = [&good] (std::function<void (juce::MemoryBlock&)> change) {
        auto block = good;
        change (block);
        return block;
    };

    // Overwrites bytes 4 to 7, lowest byte first, and leaves the block's size alone. A length of
    // 300 becomes 44, 1, 0, 0, since 300 = 1 x 256 + 44.
    auto setLength = [] (juce::MemoryBlock& b, juce::uint32 length) {
        auto* p = static_cast<juce::uint8*> (b.getData()) + 4;
        for (int i = 0; i < 4; ++i)
            p[i] = (juce::uint8) (length >> (8 * i));
    };

    // The deep cases use rawBlock because wrap would have to parse them first. In the one with a
    // comment, 200000 closing tags stand inside the comment ahead of the real opening ones, so a
    // depth count that took them for tags would start far below zero and miss the nesting.
    const struct
    {
        const char* what;
        juce::MemoryBlock block;
    } cases[] = {
        { "empty", {} },
        { "eight bytes", variant ([] (auto& b) { b.setSize (8); }) },
        { "wrong magic", variant ([] (auto& b) { static_cast<char*> (b.getData())[0] = 'X'; }) },
        { "length zero", variant ([&] (auto& b) { setLength (b, 0); }) },
        { "truncated", variant ([] (auto& b) { b.setSize (b.getSize() / 2); }) },
        { "short length", variant ([&] (auto& b) { setLength (b, 40); }) },
        { "garbage text", variant ([] (auto& b) {
              // Replaces the text only, from byte 8 up to but not including the final zero, so
              // magic, length and terminator still agree and the refusal must come from the text.
              for (size_t i = 8; i + 1 < b.getSize(); ++i) static_cast<char*> (b.getData())[i] = (char) ('a' + i % 7); }) },
        { "invalid UTF-8", variant ([] (auto& b) { static_cast<juce::uint8*> (b.getData())[20] = 0xff; }) },
        { "deep nesting", rawBlock ("<Parameters>" + juce::String::repeatedString ("<a>", 200000)
                                    + juce::String::repeatedString ("</a>", 200000) + "</Parameters>") },
        { "deep nesting behind a comment", rawBlock ("<Parameters><!--" + juce::String::repeatedString ("</a>", 200000) + "-->"
                                                     + juce::String::repeatedString ("<a>", 200000)
                                                     + juce::String::repeatedString ("</a>", 200000) + "</Parameters>") },
        { "other root", wrap ("<PluginState presetName=\"evil\"><PARAM id=\"tone\" value=\"0\"/></PluginState>") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The same processor goes through all the cases, and each is compared with the one
        // snapshot from before the first.
        restore (processor, c.block);
        EXPECT_TRUE (Snapshot (processor) == before);
    }

    // A null pointer with a positive size, then real data with a negative size: both must be
    // ignored.
    processor.setStateInformation (nullptr, 100);
    processor.setStateInformation (good.getData(), -5);
    EXPECT_TRUE (Snapshot (processor) == before);
}

TEST_F (PluginStateTest, DamagedBlocksNeverApplyOutOfRangeValues)
{
    VelmoProcessor processor;
    learn (processor, "tone", 12);
    processor.microtuning.setTemperament (MicrotuningManager::pythagorean);
    const auto good = stateOf (processor);
    // A fixed seed repeats the same damage on each run, so the round number printed on failure is
    // enough to find the case again.
    juce::Random random (1234);

    for (int round = 0; round < 300; ++round)
    {
        auto block = good;
        auto* bytes = static_cast<juce::uint8*> (block.getData());

        // Overwrites one to four bytes: a draw of 2 gives 3, and the countdown runs for 2, 1 and
        // 0. The same place may be hit twice, or get the value it had.
        for (int flips = 1 + random.nextInt (4); --flips >= 0;)
            bytes[random.nextInt ((int) block.getSize())] = (juce::uint8) random.nextInt (256);

        // About half the rounds also cut the block, to anything from empty to one byte short.
        if (random.nextBool())
            block.setSize ((size_t) random.nextInt ((int) block.getSize()));

        // Some damaged blocks are still valid XML, for instance with one digit changed, and may be
        // accepted. That is why the checks below look at ranges and don't expect an unchanged
        // processor.
        restore (processor, block);

        // NaN fails both comparisons, so this catches it as well as values outside the range.
        for (auto* parameter : processor.getParameters())
            ASSERT_TRUE (parameter->getValue() >= 0.0f && parameter->getValue() <= 1.0f) << round;

        for (int n = 0; n < 128; ++n)
        {
            const float cents = processor.microtuning.getCentsOffset (n);
            ASSERT_TRUE (std::isfinite (cents) && std::abs (cents) <= 4800.0f) << round;
        }
    }
}

TEST_F (PluginStateTest, ValuesInsideAValidTreeFallBackOneByOne)
{
    VelmoProcessor processor;
    // The mapping and the two values are set away from where the restore should leave them, so
    // that a restore which skipped them would be noticed.
    learn (processor, "tone", 40);
    set (processor, "attack", 1.5f);
    set (processor, "hammerNoise", 0.9f);

    // The tree itself is valid, so it is accepted, and each bad entry is dealt with alone. 1e300
    // fits a double but not a float; notes 128 and -1 lie just outside the MIDI range of 0 to 127.
    restore (processor, wrap ("<Parameters>"
                              "<PARAM id=\"masterGain\" value=\"99\"/>"
                              "<PARAM id=\"tone\" value=\"nan\"/>"
                              "<PARAM id=\"dynamics\" value=\"1e300\"/>"
                              "<PARAM id=\"reverbMix\" value=\"0.3\"/>"
                              "<PARAM id=\"reverbMix\" value=\"0.7\"/>"
                              "<PARAM id=\"playerNoise\" value=\"0.5\"/>"
                              "<PARAM id=\"hammerNoise\" value=\"0.4\"/>"
                              "<PARAM id=\"noSuchThing\" value=\"3\"/>"
                              "<Microtuning scaleName=\"odd\" scale=\"9\" root=\"15\">"
                              "<Note midi=\"60\" cents=\"6000\"/><Note midi=\"128\" cents=\"10\"/>"
                              "<Note midi=\"-1\" cents=\"10\"/><Note midi=\"61\" cents=\"inf\"/>"
                              "</Microtuning></Parameters>"));

    EXPECT_FLOAT_EQ (value (processor, "masterGain"), 6.0f); // clamped
    EXPECT_FLOAT_EQ (value (processor, "tone"), defaultOf (processor, "tone"));
    EXPECT_FLOAT_EQ (value (processor, "dynamics"), defaultOf (processor, "dynamics"));
    EXPECT_FLOAT_EQ (value (processor, "reverbMix"), 0.3f); // the first child wins
    EXPECT_FLOAT_EQ (value (processor, "attack"), defaultOf (processor, "attack"));
    EXPECT_FLOAT_EQ (value (processor, "hammerNoise"), 0.2f);                           // 0.4 x playerNoise 0.5
    EXPECT_FLOAT_EQ (value (processor, "keyNoise"), defaultOf (processor, "keyNoise")); // not in the state
    EXPECT_EQ (processor.midiLearn.getMappedController ("tone"), -1);                   // no mappings element
    EXPECT_EQ (processor.presetManager->getCurrentName(), "velmo");                     // no presetName
    EXPECT_EQ (processor.microtuning.getTemperament(), 0);
    // Root 15 is clamped to the last pitch class, 11; wrapping round the octave would have given
    // 3.
    EXPECT_EQ (processor.microtuning.getRootNote(), 11);
    EXPECT_FLOAT_EQ (processor.microtuning.getCentsOffset (60), 4800.0f);
    // 6000 cents are held to 4800, which is four octaves: 2 to the power 4800 / 1200 = 16.
    EXPECT_FLOAT_EQ (processor.microtuning.getRatio (60), 16.0f);
    EXPECT_FLOAT_EQ (processor.microtuning.getCentsOffset (61), 0.0f);

    // playerNoise above 1 counts as 1.
    restore (processor, wrap ("<Parameters><PARAM id=\"playerNoise\" value=\"3\"/>"
                              "<PARAM id=\"keyNoise\" value=\"0.5\"/></Parameters>"));
    // With playerNoise capped, 0.5 x 1 = 0.5; uncapped, the product would be 1.5.
    EXPECT_FLOAT_EQ (value (processor, "keyNoise"), 0.5f);
}

TEST_F (PluginStateTest, MomentNameAndFace)
{
    VelmoProcessor processor;
    // The three files carry different faces, to reveal a wrong lookup. "kajo" would mean that
    // "a:b" or "a/b" had been stripped to "ab", and "sade" that "~/x" had been followed into the
    // home folder.
    writeFile ("dusk.xml", "<Parameters faceOf=\"lumi\"/>");
    writeFile ("ab.xml", "<Parameters faceOf=\"kajo\"/>");
    TestSupport::home().getChildFile ("x.xml").replaceWithText ("<Parameters faceOf=\"sade\"/>");

    const struct
    {
        juce::String presetName, name, face;
    } cases[] = {
        { "dusk", "dusk", "lumi" },
        { "usva", "usva", "usva" }, // a factory name: its face is itself, no file read
        { "nofile", "nofile", {} },
        { "a:b", "a:b", {} }, // not a plain file name: no file is read
        { "a/b", "a/b", {} },
        { "~/x", "~/x", {} },
        { "~x", "~x", {} },
        { {}, "velmo", "velmo" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.presetName.toStdString());
        // Neither value is expected in any case, so a name or face that the restore failed to
        // replace stands out.
        processor.presetManager->setCurrentPreset ("before", "kirkas");
        restore (processor, wrap ("<Parameters presetName=\"" + c.presetName + "\"/>"));
        EXPECT_EQ (processor.presetManager->getCurrentName(), c.name);
        EXPECT_EQ (processor.presetManager->getCurrentFace(), c.face);
    }

    // A name no moment has (control characters, or a run of markup longer than a file name) is
    // not kept: written back, it would make a state that the next restore refuses whole.
    for (const auto& name : { juce::String ("a\x01"
                                            "b\rc"),
                              juce::String::repeatedString ("<", 300) })
    {
        // Shortened because one of the names is 300 characters long.
        SCOPED_TRACE (name.substring (0, 20).toStdString());
        processor.presetManager->setCurrentPreset ("before", "kirkas");
        // The name goes in unescaped, so the restore meets these very bytes; wrap would need text
        // that parses and would write it anew.
        restore (processor, rawBlock ("<Parameters presetName=\"" + name + "\"/>"));
        EXPECT_EQ (processor.presetManager->getCurrentName(), "velmo");
        const auto written = stateOf (processor);
        EXPECT_TRUE (VelmoProcessor::isReadableState (written.getData(), (int) written.getSize()));
    }
}

// A state names a Scala file whose description is 329 Greek letters; the description became the
// scale name, written as a reference per letter: the next restore refused the whole state, and
// every parameter, the tuning and the moment name went back to their defaults.
TEST_F (PluginStateTest, AStateWithALongScalaDescriptionReadsBack)
{
    // Three letters 110 times make 330, less one is 329. Each takes two bytes in UTF-8, so the
    // description is 658 bytes long.
    const auto greek = juce::String::repeatedString (juce::String::fromUTF8 ("\xce\xb1\xce\xb2\xce\xb3"), 110).dropLastCharacters (1);
    const auto scala = TestSupport::freshFolder ("long-scala").getChildFile ("greek.scl");
    // A small Scala file: the description, the number of notes, then the two ratios.
    ASSERT_TRUE (scala.replaceWithText (greek + "\n2\n9/8\n2/1\n"));

    VelmoProcessor first;
    juce::XmlElement named ("Parameters");
    // Setting the attribute on an element leaves any escaping of the path to the XML writer.
    named.createNewChildElement ("Microtuning")->setAttribute ("scalaPath", scala.getFullPathName());
    restore (first, [&] { juce::MemoryBlock b; juce::AudioProcessor::copyXmlToBinary (named, b); return b; }());
    first.microtuning.setTemperament (MicrotuningManager::scala);
    set (first, "filterReso", 0.33f);
    ASSERT_TRUE (first.presetManager->saveUserPreset ("kreikka"));
    ASSERT_EQ (greek.length(), 329);
    // The name is cut to the limit by characters, not bytes, as the length check above also counts
    // them.
    EXPECT_EQ (first.microtuning.getScaleName(), greek.substring (0, MicrotuningManager::maxScaleNameLength));

    const auto block = stateOf (first);
    ASSERT_TRUE (VelmoProcessor::isReadableState (block.getData(), (int) block.getSize()));
    VelmoProcessor second;
    restore (second, block);
    EXPECT_TRUE (Snapshot (second) == Snapshot (first));
    EXPECT_NEAR (value (second, "filterReso"), 0.33f, 1.0e-6f);
    EXPECT_EQ (second.microtuning.getScaleName(), first.microtuning.getScaleName());
    EXPECT_EQ (second.microtuning.getScalaFile(), scala);
}

// Whatever the instrument writes, it reads back: states whose tuning name, Scala path and moment
// name are texts of any Unicode up to the lengths the instrument keeps, written and restored in
// another processor, come back equal.
TEST_F (PluginStateTest, StatesOfAnyUnicodeReadBackEqual)
{
    constexpr int cases = 200;
    std::mt19937 random (49);
    // Both processors serve all the cases, so a field that a restore left alone would still hold
    // the previous case's text and differ.
    VelmoProcessor first, second;
    std::array<float, 12> offsets {};

    for (int n = 0; n < cases; ++n)
    {
        // Asks for up to 40 more than the limit, so that descriptions too long to be kept whole
        // can occur as well.
        const auto description = UnicodeTexts::anyText (random, MicrotuningManager::maxScaleNameLength + 40);
        const auto path = UnicodeTexts::anyPath (random, MicrotuningManager::maxScalaPathBytes);
        const auto name = PresetManager::makeUserMomentName (UnicodeTexts::anyText (random, 60));
        SCOPED_TRACE (n);

        juce::XmlElement withPath ("Parameters");
        withPath.createNewChildElement ("Microtuning")->setAttribute ("scalaPath", path);
        juce::MemoryBlock pathBlock;
        juce::AudioProcessor::copyXmlToBinary (withPath, pathBlock);
        // The path enters through a restore, and the tuning, name and tone are set afterwards,
        // since a restore would replace them.
        restore (first, pathBlock);
        ASSERT_EQ (first.microtuning.getScalaFile().getFullPathName(), path);

        // One pitch class changes per round and the others keep their earlier offsets. Round 25
        // writes 25 into slot 1, replacing the 13 from round 13.
        offsets[(size_t) n % 12] = (float) n;
        first.microtuning.applyPitchClassOffsets (offsets, description);
        // Random text may leave no usable moment name; "velmo" then stands in for the empty one,
        // as it does in a restore.
        first.presetManager->setCurrentPreset (name.isEmpty() ? juce::String ("velmo") : name, {});
        set (first, "tone", std::uniform_real_distribution<float> (0.0f, 1.0f) (random));

        const auto block = stateOf (first);
        // Asked before the restore, so a refused block is reported as such and not as a list of
        // differing values.
        ASSERT_TRUE (VelmoProcessor::isReadableState (block.getData(), (int) block.getSize()));
        restore (second, block);
        EXPECT_TRUE (Snapshot (second) == Snapshot (first));
        EXPECT_EQ (second.microtuning.getScaleName(), description.substring (0, MicrotuningManager::maxScaleNameLength));
        EXPECT_EQ (second.microtuning.getScalaFile().getFullPathName(), path);
    }
}
