/*
 * Keeps one shared pointer that nested publishers replace and restore, so they must end in reverse
 * order.
 */
#include "RevealProgress.h"

namespace
{
    const float* current = nullptr;
}

const float* RevealProgress::published() noexcept
{
    return current;
}

RevealProgress::ScopedPublisher::ScopedPublisher (const float& progress) noexcept : previous (current)
{
    current = &progress;
}

RevealProgress::ScopedPublisher::~ScopedPublisher()
{
    current = previous;
}
