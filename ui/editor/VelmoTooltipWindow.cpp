/*
 * Shows tooltips as a card over a frosted picture of what lies beneath. Becoming visible, moving
 * or resizing retakes both images through refreshBackdrop, and paint then layers the plain
 * backdrop, the frosted card area and the text drawn by the look. That text is the result of the
 * latest getTipFor call, so the lookup has to precede painting.
 */
#include "ui/editor/VelmoTooltipWindow.h"

#include "ui/foundation/FrostedGlass.h"

namespace
{
    constexpr float cardInset = 4.5f;
}

VelmoTooltipWindow::VelmoTooltipWindow (juce::Component* parent, int delayMs) : juce::TooltipWindow (parent, delayMs)
{
}

VelmoTooltipWindow::~VelmoTooltipWindow() = default;

juce::String VelmoTooltipWindow::getTipFor (juce::Component& component)
{
    lastTip = juce::TooltipWindow::getTipFor (component);
    return lastTip;
}

juce::Rectangle<int> VelmoTooltipWindow::frostedArea (int width, int height)
{
    // At 100 by 40 the card spans 4.5 to 95.5 across and 4.5 to 35.5 down, giving the area 4, 4,
    // 92, 32.
    const juce::Rectangle<float> card (cardInset, cardInset, std::max (0.0f, static_cast<float> (width) - 2.0f * cardInset),
                                       std::max (0.0f, static_cast<float> (height) - 2.0f * cardInset));
    return card.getSmallestIntegerContainer();
}

void VelmoTooltipWindow::refreshBackdrop()
{
    if (refreshing)
        return;

    refreshing = true;
    backdrop = snapshotBehind (*this);
    frostedBackdrop = makeFrostedImage (backdrop);
    repaint();
    refreshing = false;
}

void VelmoTooltipWindow::visibilityChanged()
{
    if (isVisible() && ! refreshing)
        refreshBackdrop();
}

void VelmoTooltipWindow::resized()
{
    refreshBackdrop();
}

void VelmoTooltipWindow::moved()
{
    refreshBackdrop();
}

void VelmoTooltipWindow::paint (juce::Graphics& g)
{
    // The unfrosted copy fills the margin around the card.
    if (backdrop.isValid())
        g.drawImageAt (backdrop, 0, 0);

    if (frostedBackdrop.isValid())
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (frostedArea (getWidth(), getHeight()));
        g.drawImageAt (frostedBackdrop, 0, 0);
    }

    getLookAndFeel().drawTooltip (g, lastTip, getWidth(), getHeight());
}
