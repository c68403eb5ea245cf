#include "ui/windows/V2Window.h"

V2Window::V2Window (const juce::String& name) : windowName (name.toLowerCase())
{
    setWantsKeyboardFocus (true);
}

V2Window::~V2Window() = default;

void V2Window::open()
{
    setVisible (true);
}

void V2Window::close()
{
    if (! isVisible())
        return;

    setVisible (false);
    if (onClosed)
        onClosed();
}

int V2Window::contentHeight (int)
{
    return 0;
}

void V2Window::layoutContent (juce::Rectangle<int>) {}

void V2Window::paintContent (juce::Graphics&) {}
