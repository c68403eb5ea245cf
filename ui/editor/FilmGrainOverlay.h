#pragma once

#include "ui/foundation/FrameSchedule.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

// A faint film grain over everything: eight fixed frames of sparse white specks (256 units square),
// tiled over the overlay from its origin and stepped every 83 ms. The editor holds it (stops the timer, the last frame stays)
// while an overlay or the settings sheet covers the face. It takes no clicks. On a window the
// steps fall on the window's frames (FrameSchedule) rather than waking the process on their own.
class FilmGrainOverlay : public juce::Component, public juce::Timer
{
public:
    FilmGrainOverlay();
    ~FilmGrainOverlay() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    // On each frame of the window the grain shows on: takes the steps over from the timer while
    // the grain is not held.
    void onWindowFrame();

    // The frame painted now: frameCounter mod 8.
    int currentFrame() const noexcept { return frameCounter % frameCount; }

    static constexpr int frameCount = 8;
    static constexpr int frameSize = 256;
    static constexpr int specksPerFrame = 297;
    static constexpr int frameIntervalMs = 83;

    // The specks of frame i: their positions in the frame, as the frame's generator draws them
    // (a position may repeat).
    static std::vector<juce::Point<int>> speckPositions (int frame);

    std::array<juce::Image, frameCount> frames;
    int frameCounter = 0;
    bool paused = false; // written by the editor

private:
    // Each frame's specks. The paint fills them one unit square at a time, tile by tile, which
    // under the window's scale costs a few thousand small fills where the tiled image fill would
    // resample the whole area; at scale 1 the two give the same pixels.
    std::array<std::vector<juce::Point<int>>, frameCount> specks;

    FrameSchedule schedule { frameIntervalMs };
    juce::VBlankAttachment windowFrames { this, [this] { onWindowFrame(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilmGrainOverlay)
};
