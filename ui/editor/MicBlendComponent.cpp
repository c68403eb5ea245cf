#include "ui/editor/MicBlendComponent.h"

MicBlendComponent::MicBlendComponent (juce::AudioProcessorValueTreeState& tree) : parameters (tree)
{
    setInterceptsMouseClicks (false, false);
}

MicBlendComponent::~MicBlendComponent() = default;

juce::Rectangle<int> MicBlendComponent::getPictureArea() const
{
    return useFixedPictureArea ? fixedPictureArea : getLocalBounds();
}

void MicBlendComponent::updateDominantMic() {}

void MicBlendComponent::setHighlightedMic (int, bool) {}
