#pragma once

#include "ui/editor/FaceView.h"

// The face's inner state, for its tests and benchmarks.
struct FaceViewTestAccess
{
    static FaceView::RevealDriver& driver (FaceView& f) { return f.revealDriver; }
    static FaceView::TransientReadout& readout (FaceView& f) { return f.readout; }
    static bool glintsRunning (const FaceView& f) { return f.isTimerRunning(); }
    static void glintTick (FaceView& f) { f.timerCallback(); }
    static juce::Rectangle<int> headingArea (const FaceView& f) { return f.headingArea; }
    static juce::Rectangle<int> titleArea (const FaceView& f) { return f.titleArea; }
    static juce::String title (const FaceView& f) { return f.currentLayout->title; }
    static const juce::Image& background (const FaceView& f) { return f.background; }
    static void setRevealProgress (FaceView& f, float p) { f.revealProgress = p; }
    static DoorId pendingDoor (const FaceView& f) { return f.pendingDoor; }
    static bool drawerPending (const FaceView& f) { return f.drawerPending; }
    // Puts a layout in place without applying it: a dimmed one ("kajo") or the default one.
    static void dimMicBlend (FaceView& f, bool dimmed)
    {
        f.currentLayout = dimmed ? &MomentLayout::forFace ("kajo") : &MomentLayout::defaultLayout();
    }
};
