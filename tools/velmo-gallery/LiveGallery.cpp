/*
 * Puts buttons, a toggle, a slider and three icons in the house look into a desktop window, and
 * can open the popup menu or show a tooltip without a pointer. The content owns the look and lends
 * it to itself and to the tooltip window, so both have to release it before it is destroyed. The
 * entry function checks for a display, builds the content and gives the window runner a callback
 * that turns the action's name into a call on the content. A name that matches neither action
 * leaves the window idle.
 */
#include "LiveGallery.h"

#include <iostream>

#include "GalleryCells.h"
#include "LiveWindow.h"

#include "ui/foundation/HouseFonts.h"
#include "ui/foundation/IconsAndGrain.h"
#include "ui/foundation/TollvaneLookAndFeel.h"

namespace
{
    // A tooltip window that keeps a tip shown by hand. The framework's hides it as soon as no
    // component lies under the pointer, which on a bare X server is from the start.
    class StillTooltipWindow : public juce::TooltipWindow
    {
    public:
        using juce::TooltipWindow::TooltipWindow;

    private:
        // The base class uses this timer both to show tips on hover and to hide them. With it
        // empty, a tip appears only through displayTip.
        void timerCallback() override {}
    };

    // The controls of the gallery on a content component that carries the look.
    class LiveContent : public juce::Component
    {
    public:
        LiveContent()
        {
            setLookAndFeel (&look);
            // Both "save" buttons carry the same text; this property is what sets the second one
            // apart for the look.
            editorial.getProperties().set (HouseProperties::editorialDoor, true);
            fader.getProperties().set (HouseProperties::masterFader, true);
            fader.setRange (-60.0, 6.0);
            fader.setValue (-12.0, juce::dontSendNotification);
            fader.setTooltip (GalleryContent::menuTooltip);
            toggle.setToggleState (true, juce::dontSendNotification);
            menuButton.onClick = [this] { openMenu(); };

            for (auto* c : std::initializer_list<juce::Component*> { &plain, &editorial, &toggle, &fader, &menuButton })
                addAndMakeVisible (c);
            // The tooltip window has no parent component, so it would not inherit the content's
            // look.
            tooltips.setLookAndFeel (&look);
            setSize (420, 260);
        }

        ~LiveContent() override
        {
            tooltips.setLookAndFeel (nullptr);
            setLookAndFeel (nullptr);
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colour (0xff15110d));
            g.setColour (juce::Colour (0xffe6d9c8));
            g.setFont (serifRegularFont());
            g.drawText ("velmo gallery", 20, 12, 300, 30, juce::Justification::centredLeft, false);

            // The icons beside the fader, at the size the windows draw them.
            float x = 220.0f;
            for (auto id : { IconIds::prev, IconIds::next, IconIds::close })
            {
                // The icons start at x 220, 260 and 300. At y 148 and 24 high they share their
                // centre line, 160, with the fader at 150 and 20 high.
                drawIcon (g, id, juce::Colour (0xffe6d9c8), { x, 148.0f, 24.0f, 24.0f }, 0.0f);
                x += 40.0f;
            }
        }

        void resized() override
        {
            plain.setBounds (20, 60, 120, 30);
            editorial.setBounds (160, 60, 120, 30);
            toggle.setBounds (20, 110, 100, 20);
            fader.setBounds (20, 150, 160, 20);
            menuButton.setBounds (20, 200, 120, 30);
        }

        void openMenu()
        {
            menu = content.makeMenu();
            // Returns at once; the menu then lives on the message loop. The initially selected
            // item shows the highlight with no pointer over it.
            menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&menuButton).withInitiallySelectedItem (GalleryContent::highlightedMenuItemId));
        }

        void showTooltip()
        {
            // displayTip expects a screen position, so the fader's local centre, (80, 10), is
            // converted first.
            tooltips.displayTip (fader.localPointToGlobal (fader.getLocalBounds().getCentre()), GalleryContent::menuTooltip);
        }

    private:
        TollvaneLookAndFeel look;
        GalleryContent content;
        juce::PopupMenu menu;
        juce::TextButton plain { "save" }, editorial { "save" }, menuButton { "menu" };
        juce::ToggleButton toggle { "sustain" };
        juce::Slider fader { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
        StillTooltipWindow tooltips { nullptr, 400 };
    };
}

int runLiveGallery (int seconds, const juce::String& action)
{
    if (! haveLiveDisplay())
        return 1;

    LiveContent content;
    return runInLiveWindow (content, "velmo-gallery", seconds, [&content, action] {
        if (action == "open-menu")
            content.openMenu();
        else if (action == "show-tooltip")
            content.showTooltip();
    });
}
