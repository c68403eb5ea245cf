#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// How every control shows, edits and reads a parameter's value, and how its context menus open.

// Equal within the smallest normal float, or within the float epsilon relative to the larger magnitude.
bool floatsApproximatelyEqual (float a, float b);

// A parameter with no unit label and a 0 … 1 range: shown and typed as a whole percent.
bool isPercentParameter (const juce::RangedAudioParameter& parameter);

// The text shown for a normalised value: "50", "1.2 kHz", "+3.0 dB", "−6.0 dB" (U+2212), "0.50 st".
juce::String parameterDisplayText (const juce::RangedAudioParameter& parameter, float normalisedValue);

// The text a value editor starts with: the number alone, with a plain "-".
juce::String parameterEditText (const juce::RangedAudioParameter& parameter, float normalisedValue);

// The plain value a typed text stands for, snapped and limited to the parameter's range. Display
// texts read back too: their U+2212 minus and their kHz are understood.
float parseParameterText (const juce::RangedAudioParameter& parameter, const juce::String& text);

// Removes the minus of a negative zero: "-0.00" → "0.00"; "-" and "-0.01" stay.
juce::String tidyNumberText (const juce::String& text);

// The options a context menu of the target opens with: parented to the child of the top of the
// target's same-look chain that holds the target, so that it is drawn inside the interface.
juce::PopupMenu::Options menuOptionsFor (juce::Component& target);

// The 31-hash of a text's code points (h = h × 31 + c, wrapping), the seed of hand-drawn details.
int textSeed (const juce::String& text);

// The reveal fade of a control of the given order under the face's published progress: 1 when
// nothing is published, the order is negative or the progress has reached 1; else the raw ramp
// (p − order × 0.8 / 70) / 0.15, which callers clamp.
float revealRamp (int order);
float revealAlpha (int order);

// The fixed order under which the value texts of knobs and fill sliders fade in together.
constexpr int valueTextRevealOrder = 20;

// The plain value one keyboard or wheel step of `normalisedDelta` leads to from `currentPlain`.
// When the parameter's step would snap the result back onto the current value, the step moves
// to the neighbouring legal value in that direction instead, so small steps never vanish.
float steppedPlainValue (const juce::RangedAudioParameter& parameter, float currentPlain, float normalisedDelta);

// A colour whose alpha byte is scaled by the factor, rounded and capped at 255.
juce::Colour withAlphaScaled (juce::Colour colour, float factor);

// A value editor of the house: dark field, light text, at most 8 of "-0123456789.", the given
// text (set as is) all selected; return and focus loss apply, escape cancels.
std::unique_ptr<juce::TextEditor> makeValueEditor (const juce::Font& font, juce::Justification justification,
                                                   const juce::String& text, std::function<void (bool apply)> commit);

// Puts a value editor of the house (makeValueEditor) into `owner` in place of the one it held;
// the owner's resized() places it, and it takes the keyboard focus when the owner is on screen.
void showValueEditor (juce::Component& owner, std::unique_ptr<juce::TextEditor>& editor, const juce::Font& font,
                      juce::Justification justification, const juce::String& text, std::function<void (bool apply)> commit);

// Whether a typed text holds a digit: only such texts are applied.
bool holdsDigit (const juce::String& text);

// Hides a closing value editor at once, with its callbacks cleared, and deletes it from a later
// message, when its owner still exists and still holds it.
void closeValueEditor (juce::Component& owner, std::unique_ptr<juce::TextEditor>& editor);
