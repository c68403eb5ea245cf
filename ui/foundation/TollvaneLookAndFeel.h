#pragma once

#include "HousePalette.h"
#include "InkStroke.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Component properties that pick a variant of the look.
namespace HouseProperties
{
    inline const juce::Identifier editorialDoor { "editorial_door" };
    inline const juce::Identifier masterFader { "master_fader" };
}

// The look of the whole interface: ink on dark paper. Buttons, toggles, the master fader, popup
// menus, the corner resizer and tooltips are its own; everything else is the V4 dark scheme.
class TollvaneLookAndFeel : public juce::LookAndFeel_V4
{
public:
    TollvaneLookAndFeel();
    // A look whose typeface comes from the given font bytes (the house font's, normally).
    TollvaneLookAndFeel (const void* fontData, size_t fontSize);
    ~TollvaneLookAndFeel() override;

    juce::Font getBaseFont() const;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area, const juce::String& name) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    int getSliderThumbRadius (juce::Slider&) override;

    // The master fader in a given pointer state: hovered brightens the thumb, pressed lights it.
    void drawMasterFader (juce::Graphics&, juce::Slider&, int y, int height, float sliderPos, bool hovered, bool pressed);

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;

    juce::TextLayout layoutTooltipText (const juce::String& text, float maxWidth) const;

    // Where a tooltip of the given size goes around the pointer: above, below, right or left,
    // the first that lies wholly inside the parent area; else above, pushed into it.
    static juce::Rectangle<int> placeTooltip (int width, int height, juce::Point<int> pointer, juce::Rectangle<int> parentArea);

    // The style of menu and tooltip frames, and of the resizer's strokes.
    static constexpr InkStrokeStyle cardFrameStyle { 1.2f, 1.0f, true, true, 1.0f, false };
    static constexpr InkStrokeStyle resizerStyle { 1.0f, 1.0f, true, true, 1.0f, false };

    juce::Typeface::Ptr typeface;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TollvaneLookAndFeel)
};
