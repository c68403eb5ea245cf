/*
 * Runs the layer check script as a separate process, once on the real checkout and then on small
 * temporary ones. Each temporary checkout holds one line under test plus two helper headers, and
 * the script's exit code and its report are compared with what the case table expects. The tables
 * thus serve as the list of what the script has to accept and reject.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

// scripts/check-layers, which CI runs: the checkout keeps to the written layers, and an include
// across them, a literal colour in the interface folders or a parameter ID written there as a
// string fails the check with the file and line that break it.
namespace
{
    const juce::String script = juce::String (VELMO_SOURCE_DIR) + "/scripts/check-layers";

    int check (const juce::File& root, juce::String& output)
    {
        // Started through bash, so the script file does not need its executable bit. Returns the
        // exit code, where 0 means that the tree passed.
        return TestSupport::run ({ "bash", script, root.getFullPathName() }, &output);
    }

    void write (const juce::File& root, const juce::String& path, const juce::String& text)
    {
        const auto file = root.getChildFile (path);
        file.getParentDirectory().createDirectory();
        // An ASSERT leaves just the function it stands in and needs that function to return void,
        // so a failed write is recorded but the caller carries on.
        ASSERT_TRUE (file.replaceWithText (text));
    }

    // Checks a checkout holding the file, whose third line is `line`: passes when allowed, else
    // fails naming the file and line with `verdict` after them.
    void expectCheck (const juce::String& path, const juce::String& line, bool allowed, const juce::String& verdict)
    {
        const auto root = TestSupport::freshFolder ("layers");
        write (root, path, "#include <vector>\n\n" + line + "\n");
        // Gives the case that includes "Helper.h" without a folder a real file beside the
        // including one.
        write (root, "sampler/Helper.h", "#pragma once\n");
        // Declares the two IDs that the string cases use. A case with another ID would need it
        // added here.
        write (root, "core/ParameterIDs.h",
               "namespace ParameterIDs\n{\n"
               "    inline constexpr const char* tone = \"tone\";\n"
               "    inline constexpr const char* reverbMix = \"reverbMix\";\n}\n");

        juce::String output;
        const int code = check (root, output);
        if (allowed)
        {
            EXPECT_EQ (code, 0) << output;
        }
        else
        {
            EXPECT_NE (code, 0);
            // The path, line number and verdict are matched as one piece, for example
            // "core/Model.cpp:3: includes", so a failure for a different reason or at another
            // place does not count.
            EXPECT_TRUE (output.contains (path + ":3: " + verdict)) << output;
        }
    }

    // A line in a file, and whether the check lets it pass.
    struct LineCase
    {
        const char* file;
        const char* line;
        bool allowed;
    };

    // Taking the array by reference lets the compiler deduce its length, so rows can be added to a
    // table without keeping a count.
    template <size_t count>
    void expectLines (const LineCase (&cases)[count], const juce::String& verdict)
    {
        for (const auto& c : cases)
        {
            // Names the row in a failure message, since the rows share the same assertions.
            SCOPED_TRACE (juce::String (c.file) + ": " + c.line);
            expectCheck (c.file, c.line, c.allowed, verdict);
        }
    }
}

TEST (LayerCheck, TheCheckoutKeepsToTheLayers)
{
    juce::String output;
    // The script's output is attached to the failure, so a broken rule in the checkout is shown
    // with its place.
    EXPECT_EQ (check (juce::File (VELMO_SOURCE_DIR), output), 0) << output;
}

TEST (LayerCheck, AnIncludeAcrossTheLayersFailsWithItsPlace)
{
    struct Case
    {
        const char* file;
        const char* include;
        bool allowed;
    };
    // The rules run one way: render may include sampler, but sampler may not include render. The
    // editor's exception is narrow. It depends on the folder as well as the name, so a
    // VelmoEditor.cpp in ui/windows is refused, and it covers the engine's header but not
    // PianoVoice.h.
    const Case cases[] = {
        { "core/Model.cpp", "core/Other.h", true },
        { "core/Model.cpp", "sampler/Voice.h", false },
        { "core/Model.cpp", "core/VelmoProcessor.h", false }, // the processor is not model
        { "core/VelmoProcessor.cpp", "ui/editor/Editor.h", true },
        { "sampler/Voice.cpp", "render/TexturePlayer.h", false },
        { "sampler/Voice.cpp", "render/RenderPath.h", false },
        { "render/Stage.cpp", "sampler/Voice.h", true },
        { "render/Stage.cpp", "ui/foundation/Knob.h", false },
        { "ui/foundation/Knob.cpp", "resources/Fonts.h", true },
        { "ui/foundation/Knob.cpp", "core/MidiLearnManager.h", true },
        { "ui/foundation/Knob.cpp", "core/VelmoProcessor.h", false },
        { "ui/foundation/Knob.cpp", "sampler/SamplerEngine.h", false },
        { "ui/foundation/Knob.cpp", "ui/editor/Editor.h", false },
        { "ui/editor/Face.cpp", "core/PresetManager.h", true },
        { "ui/editor/Face.cpp", "download/LibraryDownloader.h", true },
        { "ui/editor/Face.cpp", "sampler/PianoVoice.h", false },
        // Only the editor sees the processor and the engine.
        { "ui/editor/VelmoEditor.cpp", "core/VelmoProcessor.h", true },
        { "ui/editor/VelmoEditor.h", "sampler/SamplerEngine.h", true },
        { "ui/editor/VelmoEditor.cpp", "sampler/PianoVoice.h", false },
        { "ui/editor/Face.cpp", "sampler/SamplerEngine.h", false },
        { "ui/editor/Face.h", "core/VelmoProcessor.h", false },
        { "ui/windows/Sheet.cpp", "core/VelmoProcessor.h", false },
        { "ui/windows/VelmoEditor.cpp", "core/VelmoProcessor.h", false },
        { "ui/windows/Sheet.cpp", "render/OutputLimiter.h", false },
        { "sampler/Voice.cpp", "Helper.h", true }, // beside the file
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.file) + " includes " + c.include);
        expectCheck (c.file, "#include \"" + juce::String (c.include) + "\"", c.allowed, "includes");
    }
}

TEST (LayerCheck, ALiteralColourInTheInterfaceFoldersFailsWithItsPlace)
{
    // The same eight-digit number passes in core, in a comment and in the palette's own header,
    // but fails as code in an interface folder. Other hex numbers must pass there: 0x47 is a short
    // argument, and 0x5DEECE66Dull has nine digits. Named colours and colours built from decimal
    // channels fail as well, so the check cannot look for hex alone.
    const LineCase cases[] = {
        { "ui/editor/Face.cpp", "g.setColour (HousePalette::colourOf (Role::label));", true },
        { "ui/editor/Face.cpp", "g.setColour (HousePalette::at (Role::ink, 0x47).withAlpha (0.5f));", true },
        { "ui/editor/Face.cpp", "state = state * 0x5DEECE66Dull + 11u;", true },
        { "ui/editor/Face.cpp", "// the card is 0xff0d0b09 in the drawing", true },
        { "ui/foundation/Strip.cpp", "gradient.addColour (0.5, HousePalette::at (Role::ink, 0x21));", true },
        { "ui/foundation/HousePalette.h", "    card = 0xff0d0b09,", true }, // the palette's own table
        { "core/Table.cpp", "constexpr juce::uint32 seed = 0xff0d0b09u;", true },
        { "ui/foundation/Knob.cpp", "g.setColour (juce::Colour (0xff141008));", false },
        { "ui/foundation/Knob.h", "static constexpr juce::uint32 rest = 0x8ce3cfa9;", false },
        { "ui/editor/Face.cpp", "g.setColour (juce::Colour (0xff141008));", false },
        { "ui/windows/Sheet.cpp", "constexpr juce::uint32 card = 0xff0d0b09u;", false },
        { "ui/editor/Face.h", "g.fillAll (juce::Colours::black);", false },
        { "ui/windows/Sheet.cpp", "g.setColour (juce::Colour (20, 16, 8));", false },
        { "ui/windows/Sheet.cpp", "g.setColour (juce::Colour::fromRGB (20, 16, 8));", false },
    };
    expectLines (cases, "a literal colour");
}

TEST (LayerCheck, AParameterIDWrittenAsAStringInTheInterfaceFailsWithItsPlace)
{
    // A string counts when its whole text equals an ID, case included, so "tone colour" and "Tone"
    // pass. Using a ParameterIDs constant does not excuse the rest of a line: the last row names
    // one and still fails for "reverbMix". The label "tone" passes in the row whose trailing
    // comment says that it is not a parameter ID.
    const LineCase cases[] = {
        { "ui/editor/Face.cpp", "spaceKnob (tree, ParameterIDs::reverbMix, \"space\", tip),", true },
        { "ui/editor/Face.cpp", "label.setText (\"tone colour\");", true },   // holds an ID, is none
        { "ui/editor/Face.cpp", "label.setText (\"Tone\");", true },          // IDs match with their case
        { "ui/editor/Face.cpp", "// binds the knob to \"reverbMix\"", true }, // a comment
        { "ui/editor/Face.h", "Attachment attachment; // null without \"tone\"", true },
        { "ui/editor/Face.cpp", "toneKnob (tree, ParameterIDs::tone, \"tone\", // the label, not a parameter ID", true },
        { "core/Layout.cpp", "add (\"tone\");", true }, // the parameters' own layout
        { "ui/editor/Face.cpp", "spaceKnob (tree, \"reverbMix\", \"space\", tip),", false },
        { "ui/foundation/Knob.cpp", "auto* p = tree.getParameter (\"tone\");", false },
        { "ui/windows/Sheet.h", "static constexpr const char* ids[] = { ParameterIDs::tone, \"reverbMix\" };", false },
    };
    expectLines (cases, "the parameter ID");
}
