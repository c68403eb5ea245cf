#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class VelmoProcessor;

/** The plug-in's window content, designed at 1134 x 680. */
class VelmoEditor : public juce::AudioProcessorEditor
{
public:
    explicit VelmoEditor (VelmoProcessor&);
    ~VelmoEditor() override;

    void paint (juce::Graphics&) override;

    /** Whether this editor decided to show the intro splash (first launch). */
    bool isShowingIntro() const noexcept { return showingIntro; }

    static constexpr int designWidth = 1134;
    static constexpr int designHeight = 680;

private:
    VelmoProcessor& processor;
    bool showingIntro = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoEditor)
};
