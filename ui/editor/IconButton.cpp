/*
 * Draws an icon's alpha mask in a colour chosen by the button's state, fitted to a centred square
 * and faded by the reveal. Painting asks iconSquare and iconColour first and applies the reveal to
 * the alpha afterwards, so both answers describe the button without the fade. A null icon paints
 * nothing, yet the button still takes clicks.
 */
#include "ui/editor/IconButton.h"

#include "ui/foundation/AlphaMask.h"
#include "ui/foundation/HousePalette.h"
#include "ui/foundation/ValueTexts.h"

namespace
{
    constexpr float disabledAlpha = 46.0f;
    constexpr float litAlpha = 255.0f;
    constexpr float restAlpha = 140.0f;
    constexpr float revealFloor = 0.002f; // at or below this reveal fraction nothing is drawn

    bool enabledWithParents (const juce::Component& c)
    {
        for (auto* p = &c; p != nullptr; p = p->getParentComponent())
            if (! p->isEnabled())
                return false;
        return true;
    }
}

IconButton::IconButton (juce::Image iconImage, const juce::String& name) : juce::Button (name), icon (std::move (iconImage))
{
    setColour (juce::TextButton::buttonColourId, HousePalette::colourOf (HousePalette::Role::transparent));
    setColour (juce::TextButton::buttonOnColourId, HousePalette::colourOf (HousePalette::Role::transparent));
    setMouseCursor (juce::MouseCursor::PointingHandCursor);

    // An icon is pressed with the mouse and never holds the keyboard: the undo and redo buttons are
    // disabled as the history changes, and a disabled button holding the focus would leave no
    // component to pass ctrl+z on to the editor.
    setWantsKeyboardFocus (false);
    // Refusing the focus is not enough: a click would still have JUCE look for another component
    // to focus, such as a parent.
    setMouseClickGrabsKeyboardFocus (false);
}

void IconButton::setIconScale (float scale)
{
    iconScale = scale;
    // Writing iconScale directly would leave the old size on screen until something else repaints.
    repaint();
}

juce::Rectangle<float> IconButton::iconSquare() const
{
    const auto side = static_cast<float> (std::min (getWidth(), getHeight())) * iconScale;
    return juce::Rectangle<float> (side, side).withCentre (getLocalBounds().toFloat().getCentre());
}

juce::Colour IconButton::iconColour (bool highlighted, bool down) const
{
    // Tested first, so a disabled button stays faint under the pointer.
    if (! enabledWithParents (*this))
        return HousePalette::at (HousePalette::Role::ink, disabledAlpha);
    if (highlighted || down)
        return HousePalette::at (HousePalette::Role::light, litAlpha);
    return HousePalette::at (HousePalette::Role::ink, restAlpha);
}

void IconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    if (icon.isNull())
        return;

    const auto reveal = std::min (1.0f, revealRamp (revealOrder));
    if (reveal <= revealFloor)
        return;

    const auto square = iconSquare();
    const auto colour = iconColour (highlighted, down);
    // The smaller ratio keeps the aspect and the whole icon inside: 64 by 32 in a square of 25.76
    // gives 0.4025, so 25.76 by 12.88.
    const auto fit = std::min (square.getWidth() / static_cast<float> (icon.getWidth()), square.getHeight() / static_cast<float> (icon.getHeight()));
    const auto drawn = juce::Rectangle<float> (static_cast<float> (icon.getWidth()) * fit, static_cast<float> (icon.getHeight()) * fit)
                           .withCentre (square.getCentre());

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setColour (colour.withAlpha (static_cast<juce::uint8> (std::min (255, juce::roundToInt (static_cast<float> (colour.getAlpha()) * reveal)))));
    // Scale comes before translation, so the offset counts in button units and is not scaled
    // itself.
    drawAlphaMask (g, icon, juce::AffineTransform::scale (fit).translated (drawn.getX(), drawn.getY()));
}
