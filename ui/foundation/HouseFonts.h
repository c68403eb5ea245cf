#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

// True when the bytes start like a TrueType, OpenType or collection file and name a non-empty
// family. Checked before a typeface is made from memory: on Linux the framework crashes on bytes
// that are not a font.
bool looksLikeFontData (const void* data, size_t size);

// A typeface made from font bytes held in memory, or null when the bytes are not a font.
juce::Typeface::Ptr makeEmbeddedTypeface (const void* data, size_t size);

// The typeface at the point height; the framework's plain font of that height when it is null.
juce::Font fontFromTypeface (const juce::Typeface::Ptr& typeface, float pointHeight);

// The embedded house faces; each typeface is made once, on the function's first call.
juce::Font houseFont (float pointHeight);
juce::Font serifBoldFont (float pointHeight);
juce::Font serifRegularFont();

// The letter spacing of headings and labels: 0.08 of the font height after each character
// (`juce::Font::withExtraKerningFactor`).
constexpr float houseLetterSpacing = 0.08f;

// The drawn width of a letter-spaced text: its width in the font without the spacing, rounded up,
// plus the spacing between its characters, (n − 1) × 0.08 × the font's height for n characters.
// JUCE 7 counts the spacing after the last character too, so a spaced font's own width is wider
// than the ink; underlines, rules and labels laid out by their text measure with this.
float letterSpacedWidth (const juce::Font& font, const juce::String& text);
