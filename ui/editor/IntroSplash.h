#pragma once

#include "ui/foundation/ScaledImageResampler.h"
#include "ui/foundation/SpriteCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

// The title card of the first launch, over the whole window: the photograph fades in over a dark
// ground, the wordmark rises into place with a soft glow, and after 3.4 s (or at the first click)
// the card zooms a little and fades out over 1.4 s; then it tells its owner, once. Without the
// wordmark it spells the word from five letter images, one after another, with the by-line under
// them. Its lengths are window pixels (it sits in the editor itself, not in the scaled design
// space), so the wordmark is 100 high at every window size. Time from foundationMillis().
class IntroSplash : public juce::Component, public juce::Timer
{
public:
    IntroSplash();
    ~IntroSplash() override;

    // The first click starts the fade-out; later ones do nothing. It takes every click.
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    // Every 16 ms: starts the fade when the time has come, repaints, and ends the card.
    void timerCallback() override;

    // Called once, when the fade-out is over; the owner deletes the splash afterwards (not from
    // inside this call).
    std::function<void()> onFinished;

    bool hasFinished() const noexcept { return finished; }

    static constexpr int letterCount = 5;
    // The left edges of the five letters and the end of the word, in window pixels.
    static constexpr float splashLetterX[letterCount + 1] = { 0.0f, 42.75f, 80.0f, 105.75f, 143.5f, 162.5f };

    static constexpr int tickMs = 16;
    static constexpr int fadeAfterMs = 3399; // the fade starts at the first tick past this
    static constexpr int fadeMs = 1400;
    static constexpr int photoFadeInMs = 900;
    static constexpr int titleAfterMs = 700;
    static constexpr int wordmarkRiseMs = 1900;
    static constexpr int letterStaggerMs = 110;
    static constexpr int letterRiseMs = 800;
    static constexpr int bylineAfterMs = 1700;
    static constexpr int bylineRiseMs = 900;
    static constexpr float wordmarkHeight = 100.0f;
    static constexpr int glowCopyCount = 2; // the wordmark's soft glow: copies scaled up a little

    // The timeline.
    juce::uint32 startMs = 0;
    bool fading = false;
    juce::uint32 fadeStartMs = 0;

    // The images (null where missing): the photograph, the letters left to right, the by-line and
    // the wordmark sheet with its opaque bounds.
    juce::Image background;
    std::array<juce::Image, letterCount> letters;
    juce::Image byline;
    SpriteEntry wordmark;
    // The wordmark reduced for the pixel scale it was last drawn at.
    juce::Image wordmarkCache;

private:
    // Copies made once per window and pixel size: the photograph at its drawn size, the letters
    // and the by-line at theirs (reduced by area averaging, so that their thin strokes stay).
    juce::Image backgroundCache;
    // The same with an alpha channel: the fade's resampled frame holds the ground in it.
    juce::Image fadingBackground;
    std::array<juce::Image, letterCount> letterCaches;
    juce::Image bylineCache;
    // The wordmark cache's alpha alone: what its glow and its zoom resample.
    juce::Image wordmarkAlpha;

    // What the fade's zoom and the wordmark's glow show of the photograph copy and of the wordmark
    // cache, resampled once per frame at one pixel per window pixel and drawn with a plain copy
    // (the wordmark's as masks of its alpha), instead of through the context's scale.
    ScaledImageResampler zoomedPhotograph, zoomedWordmark;
    std::array<ScaledImageResampler, glowCopyCount> glowMasks;

    // The ground with the photograph (or its gradients) over it. `zoom` is the fade's scale about
    // the window's middle (identity before the fade).
    void paintGround (juce::Graphics&, float width, float height, float pixelScale, juce::Colour ground, float photoOpacity,
                      const juce::AffineTransform& zoom);
    void paintWordmark (juce::Graphics&, float width, float height, float pixelScale, int elapsed, float cardAlpha,
                        const juce::AffineTransform& zoom);
    void paintLetters (juce::Graphics&, float width, float height, float pixelScale, int elapsed, float cardAlpha);

    bool finished = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IntroSplash)
};
