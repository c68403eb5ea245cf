#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// What the envelope and velocity curve editors share: the plot inside their bounds above the
// 18-unit text row, their parameter bindings, their handles' look and their context menus.
namespace CurvePlot
{
    constexpr int inset = 6;
    constexpr int textRowHeight = 18;

    // A named area of a component in its own coordinates (for scripts that click it).
    using NamedArea = std::pair<juce::String, juce::Rectangle<int>>;

    // The plot of a component w × h: its bounds less the text row, inset on every side; the
    // width and height are 0 when too small.
    juce::Rectangle<float> plotArea (int width, int height);

    // The plot coordinate (0 … 1 on both axes, y up) of a point; (0.5, 0.5) on an empty plot.
    juce::Point<float> toUnit (juce::Rectangle<float> plot, juce::Point<float> position);

    // Where the text row's columns start: the text width, rounded, split into `columns` (at least 1).
    int columnWidth (int width, int columns);

    // Shift or ctrl: drags, the wheel and the keys move finer.
    bool isFine (const juce::ModifierKeys& mods);
    // A fine drag moves this many times less than the mouse.
    constexpr float fineDragDivisor = 5.0f;
    // What a wheel or arrow step is scaled by: 0.2 when fine, else 1.
    float stepFactor (const juce::ModifierKeys& mods);

    // An attachment to the parameter of that ID carrying the tree's undo manager, so that every
    // gesture is an undoable step of its own; null when the tree has no such parameter.
    std::unique_ptr<juce::ParameterAttachment> makeAttachment (juce::AudioProcessorValueTreeState& tree, const juce::String& id,
                                                               std::function<void (float)> onChange);

    // A complete gesture setting the attachment's parameter (nothing without an attachment).
    void setAsGesture (juce::ParameterAttachment* attachment, float value);

    // A handle's halo (while dragged or hovered) and its dot.
    void drawHandle (juce::Graphics& g, juce::Point<float> centre, bool dragged, bool hovered);

    // The light ink stroke of the curves.
    void strokeCurve (juce::Graphics& g, const juce::Path& path);

    // The colours of the text row: the small tags ("a", "in", …), values at rest and highlighted.
    juce::Colour tagColour();
    juce::Colour valueColour (bool highlighted);
    // The light ink and the amber, opaque.
    juce::Colour lightColour();
    juce::Colour amberColour();
    // The font of the text row.
    juce::Font textFont();

    // Opens the menu at a screen point over the component; the result reaches `onResult` only
    // while the component lives.
    void showMenu (juce::Component& component, juce::PopupMenu menu, juce::Point<int> screenPosition,
                   std::function<void (int)> onResult);

    // A menu with the section header and a separator before its items.
    juce::PopupMenu sectionMenu (const juce::String& header);
}
