#include "VelmoKeyboardComponent.h"

#include "DevicePixelCache.h"
#include "HousePalette.h"
#include "HoverAnimator.h"

namespace
{
    using HousePalette::colourOf;
    using HousePalette::Role;

    const juce::Colour whiteShadowColour = colourOf (Role::keyWhiteShadow);
    const juce::Colour whiteHoverTint = colourOf (Role::keyWhiteHover);
    const juce::Colour blackHoverTint = colourOf (Role::keyBlackHover);
    const juce::Colour cDotColour = colourOf (Role::keyCDot);
    constexpr juce::uint8 separatorAlpha = 0xa6;
    constexpr juce::uint8 blackShadowAlpha = 0x73;
    constexpr float whiteShadowHeight = 3.0f;
    constexpr float blackShadowHeight = 2.5f;
    constexpr float cDotDiameter = 3.6f;
    constexpr float cDotRise = 7.0f;
    constexpr float separatorThickness = 0.8f;
    constexpr float visibleTint = 0.001f;

    void fillTopShadow (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour from, float height)
    {
        const auto midX = area.getCentreX();
        g.setGradientFill (juce::ColourGradient (from, midX, area.getY(), colourOf (Role::transparent), midX,
                                                 area.getY() + height, false));
        g.fillRect (area.withHeight (height));
    }

    // A key's pressed or fading tint; the hover tint only when no tint shows.
    void fillTint (juce::Graphics& g, juce::Rectangle<float> area, float tint, bool isOver, juce::Colour rest,
                   juce::Colour pressed, juce::Colour hover)
    {
        if (tint > visibleTint)
            g.setColour (rest.interpolatedWith (pressed, tint));
        else if (isOver)
            g.setColour (hover);
        else
            return;
        g.fillRect (area);
    }

    // The framework's keyboard keeps the timer that looks for state changes as a private base; a
    // C-style cast is the one way to reach it.
    juce::Timer& statePoll (juce::MidiKeyboardComponent& keyboard)
    {
        return *(juce::Timer*) &keyboard; // NOLINT
    }
}

const juce::Colour VelmoKeyboardComponent::topLineColour = colourOf (Role::keyTopLine);

const VelmoKeyboardComponent::KeyColours VelmoKeyboardComponent::keyColours {
    colourOf (Role::keyWhite), colourOf (Role::keyWhitePressed), colourOf (Role::keyBlack), colourOf (Role::keyBlackPressed),
    colourOf (Role::keyLines)
};

VelmoKeyboardComponent::VelmoKeyboardComponent (juce::MidiKeyboardState& keyboardState)
    : juce::MidiKeyboardComponent (keyboardState, horizontalKeyboard)
{
}

VelmoKeyboardComponent::~VelmoKeyboardComponent()
{
    decayTimer.stopTimer();
}

void VelmoKeyboardComponent::useEditorSettings()
{
    // Buffered at the device scale: the standard buffer resamples its whole image under the
    // editor's fractional scale on every paint (the bottom band fades over it with each overlay).
    if (dynamic_cast<DevicePixelCache*> (getCachedComponentImage()) == nullptr)
        setCachedComponentImage (new DevicePixelCache (*this));
    for (auto id : { mouseOverKeyOverlayColourId, keyDownOverlayColourId, keySeparatorLineColourId, textLabelColourId })
        setColour (id, colourOf (Role::transparent));
    setScrollButtonsVisible (false);
    statePoll (*this).stopTimer();
    setAvailableRange (firstEditorNote, lastEditorNote);
    setLowestVisibleKey (firstEditorNote);
    if (getWidth() > 0) // the framework takes no key width of 0
        setKeyWidth (static_cast<float> (getWidth()) / static_cast<float> (editorWhiteKeys));
}

void VelmoKeyboardComponent::showStateChanges()
{
    statePoll (*this).timerCallback();
}

bool VelmoKeyboardComponent::looksForStateChangesItself()
{
    return statePoll (*this).isTimerRunning();
}

void VelmoKeyboardComponent::paint (juce::Graphics& g)
{
    juce::MidiKeyboardComponent::paint (g);
    g.setColour (topLineColour);
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, static_cast<float> (getWidth()), topLineHeight));
}

float VelmoKeyboardComponent::tintFor (int note, bool isDown)
{
    if (note < 0 || note >= numNotes)
        return isDown ? 1.0f : 0.0f;
    const auto n = static_cast<size_t> (note);
    if (isDown)
    {
        pressed[n] = true;
        fade[n] = 0.0f;
        return 1.0f;
    }
    if (pressed[n])
    {
        pressed[n] = false;
        fade[n] = 1.0f;
        releaseTime[n] = foundationMillis();
        if (! decayTimer.isTimerRunning())
            decayTimer.startTimer (decayIntervalMs);
        return 1.0f;
    }
    return fade[n];
}

void VelmoKeyboardComponent::drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown,
                                            bool isOver, juce::Colour, juce::Colour)
{
    g.setColour (keyColours.white);
    g.fillRect (area);
    fillTopShadow (g, area, whiteShadowColour, whiteShadowHeight);

    fillTint (g, area, tintFor (note, isDown), isOver, keyColours.white, keyColours.whitePressed, whiteHoverTint);

    if (note % 12 == 0)
    {
        g.setColour (cDotColour.withAlpha (isDown ? juce::uint8 (0) : cDotColour.getAlpha()));
        g.fillEllipse (juce::Rectangle<float> (cDotDiameter, cDotDiameter).withCentre ({ area.getCentreX(), area.getBottom() - cDotRise }));
    }

    g.setColour (keyColours.lines.withAlpha (separatorAlpha));
    const auto x = area.getRight() - 0.5f;
    g.drawLine (x, area.getY(), x, area.getBottom(), separatorThickness);
}

void VelmoKeyboardComponent::drawBlackNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown,
                                            bool isOver, juce::Colour)
{
    g.setColour (keyColours.black);
    g.fillRect (area);
    fillTopShadow (g, area, HousePalette::at (Role::black, blackShadowAlpha), blackShadowHeight);

    fillTint (g, area, tintFor (note, isDown), isOver, keyColours.black, keyColours.blackPressed, blackHoverTint);
}

void VelmoKeyboardComponent::DecayTimer::timerCallback()
{
    const auto now = foundationMillis();
    bool anyFading = false;
    for (int note = 0; note < numNotes; ++note)
    {
        auto& f = keyboard.fade[static_cast<size_t> (note)];
        if (f <= 0.0f)
            continue;
        const auto elapsed = static_cast<float> (now - keyboard.releaseTime[static_cast<size_t> (note)]);
        f = std::max (0.0f, 1.0f - elapsed / fadeMs);
        anyFading = anyFading || f > 0.0f;
        keyboard.repaint (keyboard.getRectangleForKey (note).getSmallestIntegerContainer());
    }
    if (! anyFading)
        stopTimer();
}
