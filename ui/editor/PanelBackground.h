#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The dark textured backdrop behind the whole design area: a warm base with a glow low on the
// left, the paper and dust textures, a shadow under the top edge and a vignette. Rendered once per
// size into `cache`; opaque, buffered, and it takes no clicks.
class PanelBackground : public juce::Component
{
public:
    PanelBackground();
    ~PanelBackground() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // The rendering of the backdrop at a size (a null image below one unit), from the textures given.
    static juce::Image render (int width, int height, const juce::Image& paper, const juce::Image& dust);

    juce::Image dustTexture, paperTexture;
    juce::Image cache;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelBackground)
};
