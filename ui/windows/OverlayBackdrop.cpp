#include "ui/windows/OverlayBackdrop.h"

#include "ui/windows/OverlayFade.h"
#include "ui/windows/PaperPanel.h"

bool OverlayBackdrop::rebuild (juce::Component& overlay)
{
    if (childHoldsFocus (overlay))
    {
        wanted = true;
        return false;
    }
    wanted = false;

    const bool hadFocus = overlay.hasKeyboardFocus (false);
    capturing = true;
    image = makePaperPanel (overlay, seed, tint);
    capturing = false;
    if (hadFocus && overlay.isShowing())
        overlay.grabKeyboardFocus();
    return true;
}

bool OverlayBackdrop::rebuildIfResized (juce::Component& overlay)
{
    const auto bounds = overlay.getLocalBounds();
    const bool sizeChanged = image.isValid() ? image.getBounds() != bounds : ! bounds.isEmpty();
    return overlay.isVisible() && ! capturing && sizeChanged && rebuild (overlay);
}

bool OverlayBackdrop::focusMoved (juce::Component& overlay)
{
    return wanted && overlay.isVisible() && rebuild (overlay);
}

void OverlayBackdrop::release()
{
    image = {};
    wanted = false;
}
