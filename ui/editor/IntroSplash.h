#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The title card of the first launch, over the whole window until a click or its time ends it.
class IntroSplash : public juce::Component
{
public:
    IntroSplash();
    ~IntroSplash() override;

    std::function<void()> onFinished;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IntroSplash)
};
