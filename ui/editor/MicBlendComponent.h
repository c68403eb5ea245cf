#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The piano seen from above with the three microphone glyphs, lit by the microphones' balance.
// It takes no clicks: they fall through to the face and the faders.
class MicBlendComponent : public juce::Component
{
public:
    explicit MicBlendComponent (juce::AudioProcessorValueTreeState&);
    ~MicBlendComponent() override;

    // Where the picture is drawn, in this component's coordinates.
    juce::Rectangle<int> getPictureArea() const;
    void updateDominantMic();
    void setHighlightedMic (int index, bool immediately);

    bool dimmed = false;
    bool useFixedPictureArea = false;
    juce::Rectangle<int> fixedPictureArea;

private:
    juce::AudioProcessorValueTreeState& parameters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MicBlendComponent)
};
