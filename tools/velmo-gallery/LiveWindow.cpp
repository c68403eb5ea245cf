#include "LiveWindow.h"

#include "IgnoreX11Errors.h"

#include <iostream>

namespace juce
{
    // The message loop's single step (part of juce_events); the dispatch loop has ended by then.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

bool liveDisplayAvailable()
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        std::cerr << "velmo-gallery: --live needs a display\n";
        return false;
    }
    ignoreX11Errors();
    return true;
}

int runLiveWindow (juce::Component& content, const juce::String& title, juce::Point<int> topLeft, int seconds,
                   std::function<void()> act)
{
    constexpr juce::uint32 closingMs = 200;

    juce::DocumentWindow window (title, juce::Colour (0xff15110d), 0);
    window.setContentNonOwned (&content, true);
    window.setTopLeftPosition (topLeft);
    window.setVisible (true);
    // Without a window manager nothing hands the window the keyboard focus: an editor opened in it
    // would lose the focus, and so close, at once.
    window.toFront (true);

    juce::Timer::callAfterDelay (1000, std::move (act));
    juce::Timer::callAfterDelay (seconds * 1000, [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    juce::MessageManager::getInstance()->runDispatchLoop();

    // Menus close asynchronously: let them go before the looks they use.
    juce::PopupMenu::dismissAllActiveMenus();
    const auto until = juce::Time::getMillisecondCounter() + closingMs;
    while (juce::Time::getMillisecondCounter() < until)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    window.clearContentComponent();
    return 0;
}
