#include "LiveWindow.h"

#include "MessagePump.h"

#include "IgnoreX11Errors.h"

#include <iostream>

bool haveLiveDisplay()
{
    if (! juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        return true;
    std::cerr << "velmo-gallery: --live needs a display\n";
    return false;
}

int runInLiveWindow (juce::Component& content, const juce::String& title, int seconds, std::function<void()> action)
{
    constexpr juce::uint32 closingMs = 200;
    constexpr int actionDelayMs = 1000;

    if (! haveLiveDisplay())
        return 1;
    ignoreX11Errors();

    juce::DocumentWindow window (title, juce::Colour (0xff15110d), 0);
    window.setContentNonOwned (&content, true);
    window.setTopLeftPosition (40, 40);
    window.setVisible (true);
    // Without a window manager nothing hands the window the keyboard focus: an editor opened in it
    // would lose the focus, and so close, at once.
    window.toFront (true);

    juce::Timer::callAfterDelay (actionDelayMs, action);
    juce::Timer::callAfterDelay (seconds * 1000, [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    juce::MessageManager::getInstance()->runDispatchLoop();

    // Menus close asynchronously: let them go before the looks they use.
    juce::PopupMenu::dismissAllActiveMenus();
    MessagePump::runUntil ([] { return false; }, closingMs);
    window.clearContentComponent();
    return 0;
}
