/*
 * Turns command-line text for notes, controller messages and parameter values into checked
 * numbers. The parsers split their text or look up its target, send the numeric pieces through one
 * strict number reader, then apply their own range and whole-number rules. Nothing is kept between
 * calls: results leave through reference arguments, and a refusal comes back as a failed
 * juce::Result whose message quotes the offending text.
 */
#include "RenderArguments.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

juce::Result RenderArguments::parseParameterValue (juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterID,
                                                   const juce::String& valueText, juce::RangedAudioParameter*& parameter,
                                                   float& result)
{
    // Written before any check, so the caller's pointer is set even when the value is then
    // refused, and is null for an unknown ID; result is written only on success.
    parameter = parameters.getParameter (parameterID);

    if (parameter == nullptr)
        return juce::Result::fail ("unknown parameter id \"" + parameterID + "\"");

    const auto text = valueText.trim();
    const auto& range = parameter->getNormalisableRange();
    const auto badValue = [&] (const juce::String& why) {
        return juce::Result::fail ("bad value \"" + valueText + "\" for " + parameterID + ": " + why);
    };

    double value = 0.0;
    bool parsed = parseNumber (text, value);

    if (! parsed)
    {
        // Only text that is not a number gets here, so a number wins over a name: for a choice
        // with an entry called "2", typing 2 means index 2, not that entry.
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
        {
            const int index = choice->choices.indexOf (text, true);

            if (index < 0)
                return badValue ("expected an index 0 to " + juce::String (choice->choices.size() - 1)
                                 + " or one of: " + choice->choices.joinIntoString (", "));

            value = index;
            parsed = true;
        }
        else if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
        {
            if (text.equalsIgnoreCase ("true") || text.equalsIgnoreCase ("on"))
            {
                value = 1.0;
                parsed = true;
            }
            else if (text.equalsIgnoreCase ("false") || text.equalsIgnoreCase ("off"))
            {
                value = 0.0;
                parsed = true;
            }
            else
                return badValue ("expected 0, 1, true, false, on or off");
        }
        else
        {
            return badValue ("not a number");
        }
    }

    // Anything but an AudioParameterFloat counts as stepped, choices and switches included, so 1.5
    // is refused for them instead of being rounded.
    const bool isStepped = dynamic_cast<juce::AudioParameterFloat*> (parameter) == nullptr;

    if (isStepped && value != std::round (value))
        return badValue ("expected a whole number");

    // The range's ends are floats, and so is the value the parameter takes: compare in that type,
    // so that a range end typed as it reads ("0.95") is inside the range.
    const bool fitsAFloat = std::abs (value) <= (double) std::numeric_limits<float>::max();
    // Converting a double beyond float's range is undefined, so 1e39 is replaced by 0 here and
    // refused by the flag in the next test. That test also catches a choice index typed past the
    // last entry.
    const auto asFloat = fitsAFloat ? (float) value : 0.0f;

    if (! fitsAFloat || asFloat < range.start || asFloat > range.end)
        return badValue ("outside the range " + juce::String (range.start) + " to " + juce::String (range.end));

    result = asFloat;
    return juce::Result::ok();
}

juce::Result RenderArguments::parseNotes (const juce::String& text, std::vector<Note>& notes)
{
    // A bad third item returns early with the first two held only in this list, which is why the
    // caller's vector is touched last.
    std::vector<Note> parsed;

    for (auto item : juce::StringArray::fromTokens (text, ",", {}))
    {
        item = item.trim();
        const auto fields = juce::StringArray::fromTokens (item, ":", {});
        const auto bad = [&] (const juce::String& why) {
            return juce::Result::fail ("bad note \"" + item + "\": " + why
                                       + " (expected note:velocity:start:duration, e.g. 60:100:0:1.0)");
        };

        // A blank item has no fields, so a trailing comma is refused here; only entirely empty
        // text reaches the empty-list message below.
        if (fields.size() != 4)
            return bad ("expected four fields");

        double values[4] {};

        for (int i = 0; i < 4; ++i)
            if (! parseNumber (fields[i], values[i]))
                return bad ("\"" + fields[i] + "\" is not a number");

        if (values[0] != std::round (values[0]) || values[0] < 0 || values[0] > 127)
            return bad ("the note must be a whole number 0 to 127");

        // Velocity starts at 1 because a MIDI note-on with velocity 0 means note-off.
        if (values[1] != std::round (values[1]) || values[1] < 1 || values[1] > 127)
            return bad ("the velocity must be a whole number 1 to 127");

        if (values[2] < 0.0)
            return bad ("the start must not be negative");

        if (values[3] <= 0.0)
            return bad ("the duration must be above 0");

        parsed.push_back ({ (int) values[0], (int) values[1], values[2], values[3] });
    }

    if (parsed.empty())
        return juce::Result::fail ("the note list is empty");

    notes.insert (notes.end(), parsed.begin(), parsed.end());
    return juce::Result::ok();
}

juce::Result RenderArguments::parseController (const juce::String& text, Controller& controller)
{
    const auto fields = juce::StringArray::fromTokens (text.trim(), ":", {});
    const auto bad = [&] (const juce::String& why) {
        return juce::Result::fail ("bad controller \"" + text + "\": " + why
                                   + " (expected controller:value:seconds[:channel], e.g. 1:0:0)");
    };

    if (fields.size() != 3 && fields.size() != 4)
        return bad ("expected three or four fields");

    // The fourth entry is the default channel: "1:0:0" fills three and keeps channel 1, while
    // "64:127:0.5:2" replaces it with 2.
    double values[4] { 0.0, 0.0, 0.0, 1.0 };

    for (int i = 0; i < fields.size(); ++i)
        if (! parseNumber (fields[i], values[i]))
            return bad ("\"" + fields[i] + "\" is not a number");

    const auto whole = [] (double v, double low, double high) { return v == std::round (v) && v >= low && v <= high; };

    if (! whole (values[0], 0, 127) || ! whole (values[1], 0, 127))
        return bad ("the controller and the value must be whole numbers 0 to 127");

    if (values[2] < 0.0)
        return bad ("the time must not be negative");

    if (! whole (values[3], 1, 16))
        return bad ("the channel must be a whole number 1 to 16");

    controller = { (int) values[0], (int) values[1], values[2], (int) values[3] };
    return juce::Result::ok();
}

bool RenderArguments::parseNumber (const juce::String& text, double& result)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty())
        return false;

    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod (utf8.c_str(), &end);

    // This refuses leftover characters, as in "12abc"; overflow or underflow, reported through
    // errno, which is why it is cleared first; and "inf" or "nan", which strtod itself accepts.
    if (end != utf8.c_str() + utf8.size() || errno == ERANGE || ! std::isfinite (value))
        return false;

    result = value;
    return true;
}
