#pragma once

#include <juce_graphics/juce_graphics.h>

// The colours of the house look: one vocabulary of roles, whole ARGB colours named by what they
// colour. A use that needs its own alpha takes a role at that alpha (`at`). The interface's paint
// code picks colours only from here (no colour literals in ui/: scripts/check-layers checks); a
// colour the interface needs that has no role yet gets one line below.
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
    black = 0xff000000, // shadows, and images drawn at an opacity (taken at an alpha)
    white = 0xffffffff, // ink masks drawn white and tinted later; pale outlines (at an alpha)

    // The look's own colours (menus, fields, buttons, alerts), mostly taken at an alpha.
    cream = 0xffe6c891,       // the look's texts and outlines
    brass = 0xffc8a078,       // the look's highlights and selections
    fieldBrown = 0xff302319,  // the ground of menus and text fields
    buttonBrown = 0xff3e2f23, // a plain button's face
    buttonBrownDown = 0xff35281e,
    alertBrown = 0xff2a1c12,  // an alert window's ground
    thumbShadow = 0xff1d1712, // a fader thumb's shadow, a value written over a slider's fill
    pianoGlow = 0xffa9835c,   // the warm glow behind the face's piano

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

    // Typed values and dialogs: a value typed over a control, the naming dialog.
    valueEditorGround = 0xff1d1712,
    valueEditorSelection = 0x73c99e63,
    dialogBackdrop = 0xc714100b, // the dimming behind a dialog's card
    stepperArrow = 0x8ce3cfa9,   // a choice stepper's arrows at rest (light when hovered)

    // The status bar: a load figure nearing full and the output meter's level.
    loadHigh = 0xffc08a3e,
    meterLevel = 0xd9c99e63,

    // The keyboard: its keys, the line along its top, the shadows and tints over the keys.
    keyWhite = 0xffdbbf9d,
    keyWhitePressed = 0xffaf7f50,
    keyBlack = 0xff110f0d,
    keyBlackPressed = 0xff785537,
    keyLines = 0xff786853,
    keyTopLine = 0xcc786853,
    keyWhiteShadow = 0x1a3c2d1e,
    keyWhiteHover = 0x21c99e63,
    keyBlackHover = 0x47c99e63,
    keyCDot = 0x471d1712, // the dot on each C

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

namespace HousePalette
{
    using Role = HousePaletteRole;

    constexpr juce::uint32 argbOf (Role role)
    {
        return static_cast<juce::uint32> (role);
    }

    inline juce::Colour colourOf (Role role)
    {
        return juce::Colour (argbOf (role));
    }

    // A role's colour at an alpha byte of 0 … 255 (in place of its own alpha), given as a number
    // that is rounded and limited to that range: `at (Role::ink, 0x47)`, `at (Role::light, a * 255.0f)`.
    inline juce::Colour at (Role role, float alphaByte)
    {
        const auto alpha = static_cast<juce::uint32> (juce::jlimit (0, 255, juce::roundToInt (alphaByte)));
        return juce::Colour ((alpha << 24) | (argbOf (role) & 0x00ffffffu));
    }
}
