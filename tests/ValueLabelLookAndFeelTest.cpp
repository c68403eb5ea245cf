/*
 * Checks how values with units are drawn, by looking at the ink: text is painted in white on a
 * small blank image and the alpha of its columns tells number from unit. The helpers draw a value
 * and cut the image into runs of inked columns; the last test draws a label through its look and
 * feel instead.
 */
#include "ImageProbes.h"

#include "ui/foundation/HouseFonts.h"
#include "ui/foundation/ValueLabelLookAndFeel.h"

#include <gtest/gtest.h>

using namespace ImageProbes;

namespace
{
    // The true minus sign, U+2212, not the ASCII hyphen.
    const auto minus = juce::String::charToString (0x2212);

    juce::Image drawValue (const juce::String& text, juce::Justification justification = juce::Justification::centredLeft)
    {
        auto image = blank (120, 20);
        juce::Graphics g (image);
        drawValueWithUnit (g, houseFont (13.0f), text, { 0, 0, 120, 20 }, juce::Colours::white, justification);
        return image;
    }

    // Runs of inked columns, left to right: (first column, end column, most opaque alpha).
    struct Run
    {
        int first, end, alpha;
    };
    // The end is exclusive: ink in columns 3, 4 and 6 gives the runs 3 to 5 and 6 to 7. Glyphs
    // that touch share a run.
    std::vector<Run> inkRuns (const juce::Image& image)
    {
        std::vector<Run> runs;
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto a = maxAlpha (image, { x, 0, 1, image.getHeight() });
            if (a == 0)
                continue;
            if (! runs.empty() && runs.back().end == x)
                runs.back().end = x + 1, runs.back().alpha = std::max (runs.back().alpha, a);
            else
                runs.push_back ({ x, x + 1, a });
        }
        return runs;
    }
}

TEST (ValueWithUnit, SplitsALetterUnitAfterTheLastSpace)
{
    struct Case
    {
        juce::String text;
        bool split;
    };
    // A split needs a letter after the last space and something before it: "%" is no letter, and "
    // x" has no number.
    const Case cases[] = {
        { minus + "3.0 dB", true },
        { "1 2 kHz", true },
        { "50 %", false },
        { "12", false },
        { " x", false },
    };
    for (const auto& c : cases)
    {
        const auto runs = inkRuns (drawValue (c.text));
        ASSERT_FALSE (runs.empty()) << c.text;
        EXPECT_EQ (runs.front().alpha, 255) << c.text;
        if (c.split)
            EXPECT_EQ (runs.back().alpha, 140) << c.text; // 55 % of 255
        else
            EXPECT_EQ (runs.back().alpha, 255) << c.text;
    }

    // "1 2 kHz": the number is "1 2", both digits at the full colour.
    const auto runs = inkRuns (drawValue ("1 2 kHz"));
    // Runs 0 and 1 are the digits; splitting at the first space would have dimmed the "2".
    ASSERT_GE (runs.size(), 3u);
    EXPECT_EQ (runs[1].alpha, 255);
}

TEST (ValueWithUnit, NumberAndUnitAreCentredAsOneRun)
{
    const auto runs = inkRuns (drawValue (minus + "3.0 dB", juce::Justification::centred));
    ASSERT_FALSE (runs.empty());
    const auto font = houseFont (13.0f);
    // Each part is rounded up on its own before adding. A total of 41 would start at 60 - 20 = 40
    // and end at 81; the tolerance of 2 allows for space beside the glyphs.
    const auto total = static_cast<int> (std::ceil (font.getStringWidthFloat (minus + "3.0")))
                       + static_cast<int> (std::ceil (font.getStringWidthFloat (" ")))
                       + static_cast<int> (std::ceil (font.getStringWidthFloat ("dB")));
    EXPECT_NEAR (runs.front().first, 60 - total / 2, 2);
    EXPECT_NEAR (runs.back().end, 60 - total / 2 + total, 2);
}

TEST (ValueLabelLook, DisabledLabelsAreHalfAlpha)
{
    ValueLabelLookAndFeel look;
    juce::Component parent;
    juce::Label label ({}, "12");
    parent.addAndMakeVisible (label);
    label.setBounds (0, 0, 100, 20);
    label.setColour (juce::Label::textColourId, juce::Colours::white);

    const auto drawLabel = [&] {
        auto image = blank (100, 20);
        juce::Graphics g (image);
        look.drawLabel (g, label);
        return image;
    };

    EXPECT_EQ (maxAlpha (drawLabel()), 255);
    // Only the parent is disabled; a juce::Component counts as disabled when its parent is. Half
    // of 255 rounds to 128.
    parent.setEnabled (false);
    EXPECT_EQ (maxAlpha (drawLabel()), 128);
}
