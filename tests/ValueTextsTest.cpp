/*
 * Checks parameter texts in both directions: a normalised value to its displayed and editable
 * text, and text back to a plain value. A small fixture layout pins exact strings and limits; a
 * default host then sends the display text of its parameters through the parser and compares plain
 * values within a tolerance. The text makers take normalised values while the parser returns plain
 * ones, so the tests convert between the two. The menu test stands apart and needs just a tree of
 * components.
 */
#include "ui/foundation/ValueTexts.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
    // U+2212, the minus sign of the display texts; edit texts use the ASCII hyphen instead.
    const juce::String minus = juce::String::charToString (0x2212);

    float normalised (juce::AudioProcessorValueTreeState& state, const char* id, float plain)
    {
        return state.getParameter (id)->convertTo0to1 (plain);
    }
}

TEST (ValueTexts, DisplayAndEditTextsFollowTheUnitRules)
{
    TestSupport::ParameterHost host (TestSupport::fixtureLayout());
    struct Case
    {
        const char* id;
        float plain;
        juce::String display;
        juce::String edit;
    };
    // The edit text stays in the base unit where the display changes scale: 1200 shows as "1.2
    // kHz" but is edited as "1200". The plus sign is for display too, and zero takes no sign.
    const Case cases[] = {
        { "plain", 0.5f, "50", "50" },
        { "freq", 1200.0f, "1.2 kHz", "1200" },
        { "freq", 999.0f, "999 Hz", "999" },
        { "freq", 20000.0f, "20.0 kHz", "20000" },
        { "gain", -6.0f, minus + "6.0 dB", "-6.0" },
        { "gain", 3.0f, "+3.0 dB", "3.0" },
        { "gain", 0.0f, "0.0 dB", "0.0" },
        { "pitch", -0.5f, minus + "0.50 st", "-0.50" },
        { "time", 2.5f, "2.5 s", "2.5" },
    };
    for (const auto& c : cases)
    {
        auto& p = *host.parameters.getParameter (c.id);
        const auto n = normalised (host.parameters, c.id, c.plain);
        EXPECT_EQ (parameterDisplayText (p, n), c.display) << c.id << " " << c.plain;
        EXPECT_EQ (parameterEditText (p, n), c.edit) << c.id << " " << c.plain;
    }
}

TEST (ValueTexts, TidyingAndParsing)
{
    // The sign goes when the digits after it are all zero, with a point or a comma between them. A
    // lone "-" has no digits and stays.
    const std::pair<const char*, const char*> tidy[] = {
        { "-0.00", "0.00" },
        { "-0", "0" },
        { "-", "-" },
        { "-0.01", "-0.01" },
        { "-0,0 ", "0,0 " },
        { "0.5", "0.5" },
    };
    for (const auto& [in, out] : tidy)
        EXPECT_EQ (tidyNumberText (in), juce::String (out)) << in;

    TestSupport::ParameterHost host (TestSupport::fixtureLayout());
    auto& plain = *host.parameters.getParameter ("plain");
    auto& gain = *host.parameters.getParameter ("gain");
    auto& freq = *host.parameters.getParameter ("freq");
    // Typed percent is divided by 100 and then limited to the range: 150 becomes 1.5, then 1.
    EXPECT_FLOAT_EQ (parseParameterText (plain, "150"), 1.0f);
    EXPECT_FLOAT_EQ (parseParameterText (plain, "-5"), 0.0f);
    EXPECT_FLOAT_EQ (parseParameterText (plain, "abc"), 0.0f);
    EXPECT_FLOAT_EQ (parseParameterText (plain, "37"), 0.37f);
    EXPECT_NEAR (parseParameterText (gain, "-6"), -6.0f, 1e-4f);
    EXPECT_NEAR (parseParameterText (gain, "99"), 6.0f, 1e-4f);
    // Display forms read back too.
    EXPECT_NEAR (parseParameterText (gain, minus + "6.0 dB"), -6.0f, 1e-4f);
    EXPECT_NEAR (parseParameterText (freq, "1.2 kHz"), 1200.0f, 1e-3f);
}

// Every parameter of the instrument at its ends and its default.
TEST (ValueTexts, EveryRealParameterReadsBackItsDisplayText)
{
    TestSupport::ParameterHost host;
    int checked = 0;
    for (auto* p : host.getParameters())
    {
        auto& parameter = *dynamic_cast<juce::RangedAudioParameter*> (p);
        const auto& range = parameter.getNormalisableRange();
        // Rounded text can't give the exact value back. The larger of one step and 0.5 % of the
        // range is allowed: a range of 100 with a step of 0.1 gets 0.5, and the factor leaves room
        // for float rounding.
        const auto tolerance = std::max (range.interval, 0.005f * (range.end - range.start)) * 1.001f;

        for (const auto n : { 0.0f, parameter.getDefaultValue(), 1.0f })
        {
            const auto display = parameterDisplayText (parameter, n);
            const auto edit = parameterEditText (parameter, n);
            const auto plain = parameter.convertFrom0to1 (n);
            const auto id = parameter.getParameterID() + " at " + juce::String (n) + ": " + display;

            EXPECT_NEAR (parseParameterText (parameter, display), plain, tolerance) << id;
            EXPECT_FALSE (display.startsWith (minus) && display.substring (1).upToFirstOccurrenceOf (" ", false, false).containsOnly ("0."))
                << id;
            EXPECT_FALSE (edit.containsChar (0x2212)) << id;
            if (parameter.getLabel().isNotEmpty())
            {
                EXPECT_FALSE (edit.contains (parameter.getLabel())) << id << " edit " << edit;
            }
        }
        ++checked;
    }
    // Pins the size of the layout, so adding or removing a parameter means changing this number.
    EXPECT_EQ (checked, 114);
}

TEST (ValueTexts, MenusAreParentedToTheChildOfTheTopThatHoldsTheTarget)
{
    juce::LookAndFeel_V4 outerLook, innerLook;
    juce::Component outer, content, panel, target, direct;
    outer.setLookAndFeel (&outerLook);
    content.setLookAndFeel (&innerLook);
    outer.addChildComponent (content);
    content.addChildComponent (panel);
    panel.addChildComponent (target);
    content.addChildComponent (direct);

    // The climb from the target ends at content, because outer has another look; panel is the
    // child of content on that path.
    EXPECT_EQ (menuOptionsFor (target).getParentComponent(), &panel);
    EXPECT_EQ (menuOptionsFor (target).getTargetComponent(), &target);
    EXPECT_EQ (menuOptionsFor (panel).getParentComponent(), nullptr); // the child of the top is the target
    EXPECT_EQ (menuOptionsFor (direct).getParentComponent(), nullptr);
    EXPECT_EQ (menuOptionsFor (content).getParentComponent(), nullptr); // its parent has another look

    outer.setLookAndFeel (nullptr);
    content.setLookAndFeel (nullptr);
}
