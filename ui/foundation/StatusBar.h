#pragma once

#include "HitAreaSource.h"
#include "SpriteCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The thin strip along the bottom of the editor: the tuning status or the held chord on the left;
// the "mpe" pill, the processing load and the two output meters on the right, under an ink rule.
// Passive: its writer (the editor's timer) sets the fields on the message thread and repaints it.
// Buffered to an image, so it paints only when asked to. Names the status text ("text"), the load
// figure ("load") and the meters ("meters") for scripts.
class StatusBar : public juce::Component, public HitAreaSource
{
public:
    StatusBar();
    ~StatusBar() override;

    void paint (juce::Graphics&) override;

    // The text drawn on the left: the chord while there is one, else the tuning.
    juce::String shownStatusText() const;
    // The load with one decimal and "%": clamp (100 · load, 0, 999); a load that is not finite reads 0.
    juce::String loadText() const;
    // The load that `loadText` and the load colour read.
    float shownLoad() const;
    // The meter bar's width in pixels for a level: none at or below 1e-4, −60 … 0 dB over 70.
    static int meterBarWidth (float level);

    // Where the load figure and the two meters are drawn (with the separator before them): the
    // writer repaints only these when only they changed.
    juce::Rectangle<int> loadArea() const;
    juce::Rectangle<int> meterArea() const;
    // Where the status text (the chord or the tuning) is drawn.
    juce::Rectangle<int> textArea() const;
    std::vector<Area> hitAreas() const override;

    juce::String tuningText { "equal" };
    juce::String chordText;
    bool mpeActive = false;
    float levelLeft = 0.0f, levelRight = 0.0f;
    int holdLeft = 0, holdRight = 0;
    float cpuLoad = 0.0f;
    int cpuShownPermille = -1;
    int cpuRepaintMs = 0;

    // Where the pill sheets come from; replaceable so that tests can take them away.
    const SpriteEntry& (*spriteSource) (SpriteId) = &getSprite;

    static constexpr SpriteId litPill = 13;
    static constexpr SpriteId unlitPill = 14;
    static constexpr int rightBlock = 208; // the pill, load and meters; the status text has the rest
    static constexpr int meterLength = 70;
    static constexpr float silentLevel = 1.0e-4f;
    static constexpr float redLevel = 0.89f;

private:
    void drawSeparator (juce::Graphics&, float x) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusBar)
};
