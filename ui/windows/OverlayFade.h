#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class OverlayBackdrop;

// What the overlays over the face (the door windows, the moment drawer) share of their fades:
// the two easing curves, the dim layer under the card, the card's fade and slide, Escape, and the
// card's close glyph.

// The fade-in's strength after a fraction p of its time: 1 − (1 − p)², p capped at 1.
float overlayFadeIn (float p);
// The fade-out's strength: (1 − p)², p capped at 1.
float overlayFadeOut (float p);

// An alpha of 0 … 1 as a byte: 0 at or below 0, 255 at or above 1, else the nearest.
juce::uint8 overlayAlphaByte (float alpha);

// The dim layer at a strength: the paper backdrop at that opacity, or without one the dim colour
// at 0.62 of it; nothing below 0.001.
void paintOverlayDim (juce::Graphics&, OverlayBackdrop&, float dimAlpha);

// Sets the card's alpha (only when its byte changes; `storedByte` keeps it, -1 forces it) and
// moves it down by `slide` units, snapped to whole device pixels so that the card is blitted. The
// card's picture stays as it is: its buffer (see `bufferOverlayPanel`) is drawn again, not painted.
void setOverlayPanelFade (juce::Component& panel, int& storedByte, float alpha, float slide);

// The card of a hidden overlay: opaque, in place, its buffer released.
void resetOverlayPanel (juce::Component& panel, int& storedByte);

// What an overlay over the face sets up for its fades: the overlay paints over the buffers of the
// face and of the window rather than into them (its fades never paint the face again), and its
// card keeps its picture in a buffer at the device scale, which the fades only fade and move.
// `coversWholly` tells when the overlay paints every pixel of its bounds opaquely (its backdrop at
// full strength): the face is not drawn beneath it meanwhile.
void bufferOverlayPanel (juce::Component& overlay, juce::Component& panel, std::function<bool()> coversWholly);

// Escape without shift, ctrl (the command key) or alt.
bool isPlainEscape (const juce::KeyPress&);

// Whether a child of the overlay (not the overlay itself) holds the keyboard focus: its backdrop
// then waits, since taking a snapshot hides the overlay and takes the focus from the child.
bool childHoldsFocus (const juce::Component& overlay);

// The close glyph in its colour, fitted into the square `glyph`: the close icon, or without it two
// hand-drawn strokes crossing inside the square, seeded `seed` and `seed + 1`.
void drawOverlayCloseGlyph (juce::Graphics&, juce::Rectangle<float> glyph, juce::Colour, int seed);
