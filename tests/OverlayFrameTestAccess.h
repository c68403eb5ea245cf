#pragma once

#include "ui/windows/OverlayFrame.h"

// The frame's tick, run by hand on a stepped clock.
struct OverlayFrameTestAccess
{
    static void tick (OverlayFrame& f) { f.timerCallback(); }
    static bool ticking (const OverlayFrame& f) { return f.isTimerRunning(); }
};
