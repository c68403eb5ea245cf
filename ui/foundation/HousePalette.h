#pragma once

#include <juce_graphics/juce_graphics.h>

// The colours of the house look. The base colours are RGB, each use giving its own alpha; the
// roles are whole ARGB colours named by what they colour. The interface's paint code picks colours
// only from here (no colour literals in ui/editor/ and ui/windows/: scripts/check-layers checks);
// a colour the interface needs that has no role yet gets one line in the roles below.
//
// The roles (HousePalette::Role), as whole ARGB colours.
enum class HousePaletteRole : juce::uint32
{
    // The house's own colours at full strength.
    ink = 0xffe3cfa9,      // tracks, faint lines, idle texts
    light = 0xffe6d9c8,    // values, names, glyphs
    amber = 0xffc99e63,    // hover, focus, drag, highlight
    red = 0xffb83a2a,      // warnings, a meter head near full scale
    card = 0xff0d0b09,     // cards of menus, tooltips and windows
    backdrop = 0xff141008, // the window behind the design area
    dim = 0xff14100b,      // the dark band and the dimming over the face (used at lower alpha)
    transparent = 0x00000000,

    // The overlays: door windows, the moment drawer and the settings sheet's pills and headings.
    overlayCardWash = 0x2e14100b,   // a door window's card
    overlayInk = 0x47e3cfa9,        // card outlines, hints, headings, an idle pill
    overlayInkHover = 0x8ce3cfa9,   // a hovered pill or close glyph
    overlayRule = 0x21e3cfa9,       // rules, dividers, idle ink card frames
    overlayTitle = 0xe6e6d9c8,      // a door window's title
    overlaySection = 0x73e3cfa9,    // a door window's section headings
    overlayAccentWash = 0x1fc99e63, // a lit pill, the current moment's card
    overlayAccentInk = 0x73c99e63,  // their outlines
    overlayAccentText = 0xbfc99e63, // the current moment's subtitle
    overlaySwitchWash = 0x17e3cfa9, // a switch that is on
    overlayShadowFar = 0x99040200,  // the two shadows under a door window's card
    overlayShadowNear = 0x73040200,

    // Controls: labels, values and their hover, the active (dragged) state and its underline.
    label = 0x9ee3cfa9,
    labelHover = 0xffe6d9c8,
    labelUnlit = 0x73e3cfa9, // a window row's label while its switch is off
    value = 0x47e3cfa9,
    valueHover = 0x8ce3cfa9,
    valueUnlit = 0x27e3cfa9,
    valueUnlitHover = 0x47e3cfa9,
    active = 0xffc99e63,
    underline = 0x73c99e63,
    arc = 0x8ce3cfa9, // a knob's value arc
    arcHover = 0xffe6d9c8,
    dash = 0x2ee3cfa9, // a window row's dash where a value would be
    dot = 0xffe6d9c8,  // a fill slider's lit switch and mode dots
    dotOff = 0x47e3cfa9,

    // The library banner: its card's inked frame and its progress bar.
    bannerFrame = 0x73e3cfa9,
    progressBar = 0xd9c99e63,
    // The vector piano drawn when the mic blend has no picture.
    vectorStrings = 0x0fc8a078,
    vectorOutline = 0xccc8a078,
    vectorKeys = 0x21e6d9c8,
    vectorKeysOutline = 0xb2c8a078,
    vectorKeyFront = 0x4cc8a078,
    vectorKeyLines = 0x29c8a078,
    glyphInk = 0xffffffff, // the mic glyphs are inked white and tinted when drawn

    // The editor's backdrop and film grain.
    panelBase = 0xff12100e,
    panelGlow = 0xff24190f,
    panelTopShadow = 0x66000000,
    panelVignette = 0xb2000000,
    grainSpeck = 0x07ffffff,

    // The intro splash: its ground, the two ends of the gradient that stands in for its photograph
    // and the darkening towards the corners over it.
    splashGround = 0xff2a1f24,
    splashWarm = 0xffa5826f,
    splashCool = 0xff4a3540,
    splashVignette = 0x59000000,
};

// The base colours (RGB) and the colours made from them and from the roles.
namespace HousePalette
{
    constexpr juce::uint32 ink = 0xe3cfa9;
    constexpr juce::uint32 lightText = 0xe6d9c8;
    constexpr juce::uint32 accent = 0xc99e63;
    constexpr juce::uint32 cream = 0xe6c891;
    constexpr juce::uint32 amber = 0xc8a078;
    constexpr juce::uint32 fieldBrown = 0x302319;
    constexpr juce::uint32 buttonBrown = 0x3e2f23;
    constexpr juce::uint32 buttonBrownDown = 0x35281e;
    constexpr juce::uint32 alertBrown = 0x2a1c12;
    constexpr juce::uint32 card = 0x0d0b09;
    constexpr juce::uint32 thumbShadow = 0x1d1712;
    constexpr juce::uint32 white = 0xffffff;
    constexpr juce::uint32 pianoGlow = 0xa9835c; // the warm glow behind the face's piano

    using Role = HousePaletteRole;

    inline juce::Colour colourOf (Role role)
    {
        return juce::Colour (static_cast<juce::uint32> (role));
    }

    // A base colour at the given alpha byte.
    inline juce::Colour at (juce::uint32 rgb, juce::uint8 alpha)
    {
        return juce::Colour ((juce::uint32 (alpha) << 24) | rgb);
    }

    // A base colour at an alpha byte given as a float (rounded, limited to 0 … 255).
    inline juce::Colour atByte (juce::uint32 rgb, float alphaByte)
    {
        return at (rgb, static_cast<juce::uint8> (juce::jlimit (0, 255, juce::roundToInt (alphaByte))));
    }

    // A base colour at an alpha of 0 … 1.
    inline juce::Colour withAlpha (juce::uint32 rgb, float alpha)
    {
        return juce::Colour (0xff000000u | rgb).withAlpha (alpha);
    }

    // The ink colour at the given alpha byte: the most common use.
    inline juce::Colour inkAt (juce::uint8 alpha)
    {
        return at (ink, alpha);
    }
}
