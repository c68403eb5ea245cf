#pragma once

// The face's reveal progress (0 … 1). A face publishes it while it paints itself and its
// children, so that the controls painted inside it fade in by their own order; nothing is
// published at any other time, and a control painted then is drawn fully.
namespace RevealProgress
{
    // The progress published now, or null.
    const float* published() noexcept;

    // Publishes a progress for as long as it lives (the value is read where it lies, so a later
    // change shows at once) and then restores what was published before.
    class ScopedPublisher
    {
    public:
        explicit ScopedPublisher (const float& progress) noexcept;
        ~ScopedPublisher();

        ScopedPublisher (const ScopedPublisher&) = delete;
        ScopedPublisher& operator= (const ScopedPublisher&) = delete;

    private:
        const float* previous;
    };
}
