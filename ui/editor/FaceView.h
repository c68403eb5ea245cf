#pragma once

// The main face. While it paints, it publishes its reveal progress (0 … 1) here so that the
// controls painted inside it fade in by their own order; null at all other times.
class FaceView
{
public:
    static inline const float* activeReveal = nullptr;
};
