#pragma once

#include "ui/editor/MasterOutControl.h"
#include "ui/editor/MomentStrip.h"

// The bar across the top of the face: the wordmark, the current moment and the master output.
class V2TopStrip : public juce::Component
{
public:
    V2TopStrip (juce::AudioProcessorValueTreeState&, PresetManager&, juce::UndoManager*);
    ~V2TopStrip() override;

    void resized() override;

    MomentStrip momentStrip;
    MasterOutControl masterOut;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (V2TopStrip)
};
