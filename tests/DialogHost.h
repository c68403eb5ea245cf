#pragma once

#include "TestSupport.h"
#include "ui/foundation/HouseDialog.h"
#include "ui/foundation/TollvaneLookAndFeel.h"

/** A window with the house look and its content holder, which hosts the house dialogs of the
    components put into the holder (HouseDialog needs an owner below the holder). */
struct DialogHost
{
    DialogHost (int width, int height)
    {
        window.setLookAndFeel (&look);
        window.setBounds (0, 0, width, height);
        holder.setBounds (0, 0, width, height);
        window.addAndMakeVisible (holder);
    }

    ~DialogHost()
    {
        TestSupport::pumpMessagesUntil ([] { return false; }, 20);
        window.setLookAndFeel (nullptr);
    }

    /** The dialog showing, or null. */
    HouseDialog* dialog() const
    {
        for (auto* child : holder.getChildren())
            if (auto* d = dynamic_cast<HouseDialog*> (child); d != nullptr && ! d->dismissed)
                return d;
        return nullptr;
    }

    TollvaneLookAndFeel look;
    juce::Component window, holder;
};
