#include "ValueTexts.h"

#include "HousePalette.h"
#include "RevealProgress.h"

#include <cfloat>
#include <cstdint>

namespace
{
    const juce::String minusSign = juce::String::charToString (0x2212);

    juce::String rawText (const juce::RangedAudioParameter& parameter, float normalisedValue)
    {
        return parameter.getText (juce::jlimit (0.0f, 1.0f, normalisedValue), 0).trim();
    }

    juce::String percentText (const juce::RangedAudioParameter& parameter, float normalisedValue)
    {
        return juce::String (juce::roundToInt (parameter.convertFrom0to1 (normalisedValue) * 100.0f));
    }
}

bool floatsApproximatelyEqual (float a, float b)
{
    const auto difference = std::abs (a - b);
    return difference <= FLT_MIN || difference <= FLT_EPSILON * std::max (std::abs (a), std::abs (b));
}

bool isPercentParameter (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    return parameter.getLabel().isEmpty() && floatsApproximatelyEqual (range.start, 0.0f)
           && floatsApproximatelyEqual (range.end, 1.0f);
}

juce::String tidyNumberText (const juce::String& text)
{
    if (text.startsWithChar ('-') && text.length() >= 2 && text.substring (1).containsOnly ("0., "))
        return text.substring (1);
    return text;
}

juce::String parameterDisplayText (const juce::RangedAudioParameter& parameter, float normalisedValue)
{
    if (isPercentParameter (parameter))
        return percentText (parameter, normalisedValue);

    auto text = tidyNumberText (rawText (parameter, normalisedValue));
    auto unit = parameter.getLabel();
    const auto number = text.getDoubleValue();

    if (unit.equalsIgnoreCase ("hz"))
    {
        if (number >= 1000.0)
        {
            text = juce::String (number / 1000.0, 1);
            unit = "kHz";
        }
    }
    else if (unit.equalsIgnoreCase ("db") && number > 0.0 && ! text.startsWithChar ('+'))
    {
        text = "+" + text;
    }

    if (text.startsWithChar ('-'))
        text = minusSign + text.substring (1);

    return unit.isEmpty() ? text : text + " " + unit;
}

juce::String parameterEditText (const juce::RangedAudioParameter& parameter, float normalisedValue)
{
    if (isPercentParameter (parameter))
        return percentText (parameter, normalisedValue);

    return tidyNumberText (rawText (parameter, normalisedValue).upToFirstOccurrenceOf (" ", false, false));
}

float parseParameterText (const juce::RangedAudioParameter& parameter, const juce::String& text)
{
    auto typed = text.trim().replace (minusSign, "-");

    if (isPercentParameter (parameter))
        return juce::jlimit (0.0f, 1.0f, static_cast<float> (typed.getDoubleValue() / 100.0));

    if (parameter.getLabel().equalsIgnoreCase ("hz") && typed.endsWithIgnoreCase ("khz"))
        typed = juce::String (typed.getDoubleValue() * 1000.0);

    return parameter.convertFrom0to1 (parameter.getValueForText (typed));
}

juce::PopupMenu::Options menuOptionsFor (juce::Component& target)
{
    auto options = juce::PopupMenu::Options().withTargetComponent (&target);
    auto* look = &target.getLookAndFeel();

    juce::Component* top = &target;
    juce::Component* childOfTop = nullptr;
    while (auto* parent = top->getParentComponent())
    {
        if (&parent->getLookAndFeel() != look)
            break;
        childOfTop = top;
        top = parent;
    }

    if (top != &target && childOfTop != &target && childOfTop != nullptr)
        options = options.withParentComponent (childOfTop);
    return options;
}

int textSeed (const juce::String& text)
{
    std::uint32_t h = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        h = h * 31u + static_cast<std::uint32_t> (p.getAndAdvance());
    return static_cast<int> (h);
}

float revealRamp (int order)
{
    const auto* progress = RevealProgress::published();
    if (progress == nullptr || order < 0 || *progress >= 1.0f)
        return 1.0f;
    return (*progress - static_cast<float> (order) * 0.8f / 70.0f) / 0.15f;
}

float revealAlpha (int order)
{
    return juce::jlimit (0.0f, 1.0f, revealRamp (order));
}

float steppedPlainValue (const juce::RangedAudioParameter& parameter, float currentPlain, float normalisedDelta)
{
    const auto& range = parameter.getNormalisableRange();
    const auto current = range.convertTo0to1 (currentPlain);
    const auto target = range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, current + normalisedDelta)));

    if (range.interval > 0.0f && floatsApproximatelyEqual (target, range.snapToLegalValue (currentPlain)))
    {
        const auto neighbour = currentPlain + (normalisedDelta > 0.0f ? range.interval : -range.interval);
        return range.snapToLegalValue (juce::jlimit (range.start, range.end, neighbour));
    }
    return target;
}

juce::Colour withAlphaScaled (juce::Colour colour, float factor)
{
    return colour.withAlpha (static_cast<juce::uint8> (juce::jlimit (0, 255, juce::roundToInt (colour.getAlpha() * factor))));
}

std::unique_ptr<juce::TextEditor> makeValueEditor (const juce::Font& font, juce::Justification justification,
                                                   const juce::String& text, std::function<void (bool apply)> commit)
{
    auto editor = std::make_unique<juce::TextEditor> (juce::String());
    editor->setFont (font);
    editor->setJustification (justification);
    editor->setInputRestrictions (8, "-0123456789.");
    editor->setColour (juce::TextEditor::backgroundColourId, HousePalette::colourOf (HousePalette::Role::valueEditorGround));
    editor->setColour (juce::TextEditor::textColourId, HousePalette::colourOf (HousePalette::Role::light));
    editor->setColour (juce::TextEditor::outlineColourId, juce::Colour());
    editor->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour());
    editor->setColour (juce::TextEditor::highlightColourId, HousePalette::colourOf (HousePalette::Role::valueEditorSelection));
    editor->setText (text, false);
    editor->selectAll();
    editor->onReturnKey = [commit] { commit (true); };
    editor->onEscapeKey = [commit] { commit (false); };
    editor->onFocusLost = [commit] { commit (true); };
    return editor;
}

void showValueEditor (juce::Component& owner, std::unique_ptr<juce::TextEditor>& editor, const juce::Font& font,
                      juce::Justification justification, const juce::String& text, std::function<void (bool apply)> commit)
{
    editor.reset();
    editor = makeValueEditor (font, justification, text, std::move (commit));
    owner.addAndMakeVisible (*editor);
    owner.resized();
    if (owner.isShowing())
        editor->grabKeyboardFocus();
}

bool holdsDigit (const juce::String& text)
{
    return text.containsAnyOf ("0123456789");
}

void closeValueEditor (juce::Component& owner, std::unique_ptr<juce::TextEditor>& editor)
{
    if (editor == nullptr)
        return;

    editor->onReturnKey = nullptr;
    editor->onEscapeKey = nullptr;
    editor->onFocusLost = nullptr;
    editor->setVisible (false);

    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::Component> (&owner), slot = &editor,
                                      closed = editor.get()] {
        if (safe != nullptr && slot->get() == closed)
            slot->reset();
    });
}
