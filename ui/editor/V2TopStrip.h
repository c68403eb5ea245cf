#pragma once

#include "ui/editor/MasterOutControl.h"
#include "ui/editor/MomentStrip.h"

// The bar across the top of the face: the wordmark, the current moment and the master output,
// over a rule along its bottom.
class V2TopStrip : public juce::Component
{
public:
    V2TopStrip (juce::AudioProcessorValueTreeState&, PresetManager&, juce::UndoManager*);
    ~V2TopStrip() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // The wordmark as last drawn, resampled to the pixels it covers; empty until then.
    const juce::Image& getWordmarkCache() const noexcept { return wordmarkCache; }
    // The width of the wordmark's part: the wordmark and its margins.
    int wordmarkPartWidth() const;

    MomentStrip momentStrip;
    MasterOutControl masterOut;

private:
    void paintWordmark (juce::Graphics&);

    juce::Font wordmarkFont;
    juce::Font bylineFont;
    int fallbackWordmarkWidth = 0;
    juce::Image wordmarkCache;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (V2TopStrip)
};
