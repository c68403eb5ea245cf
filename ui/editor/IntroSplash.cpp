#include "ui/editor/IntroSplash.h"

#include "ui/foundation/HousePalette.h"
#include "ui/foundation/HoverAnimator.h"
#include "ui/foundation/IconsAndGrain.h"
#include "ui/foundation/ResourceLookup.h"

#include <cmath>
#include <cstring>

namespace
{
    constexpr SpriteId wordmarkSprite = 21;
    constexpr const char* backgroundName = "introbackground_jpg";
    constexpr const char* letterNames[IntroSplash::letterCount] = { "splash_v_png", "splash_e_png", "splash_l_png",
                                                                    "splash_m_png", "splash_o_png" };
    constexpr const char* bylineName = "splash_bytollvane_png";

    // The fade-out's zoom, the rise of the title and its glow (scale, opacity) copies.
    constexpr float fadeZoom = 0.04f;
    constexpr float riseDistance = 8.0f;
    constexpr float wordmarkLift = 8.0f; // the wordmark's centre above the window's
    struct GlowCopy
    {
        float scale, opacity;
    };
    constexpr GlowCopy glowCopies[IntroSplash::glowCopyCount] = { { 1.09f, 0.18f }, { 1.04f, 0.32f } };
    constexpr float glowVisibleAbove = 0.001f;
    constexpr float titleOpacity = 0.92f;

    // The photograph's stand-in: a diagonal gradient with darker corners.
    constexpr float warmX = 0.18f, warmY = 0.8f, coolX = 0.82f, coolY = 0.2f;

    // The letters at a quarter of their pixel size, the ink 40 left of the image; the word centred
    // on the window's middle, its baseline a little below it.
    constexpr float letterScale = 0.25f;
    constexpr float letterInkInset = 40.0f;
    constexpr float baselineBelowMiddle = 16.875f;
    constexpr float letterTopAboveBaseline = 77.25f;
    constexpr float glowAboveBaseline = 33.6875f;

    // The by-line at an eighth, growing from 88 % of its width.
    constexpr float bylineScale = 0.125f;
    constexpr float bylineLeftOfMiddle = 36.4375f;
    constexpr float bylineBelowMiddle = 26.625f;
    constexpr float bylineStartWidth = 0.88f;
    constexpr float bylineOpacity = 0.7f;

    float easeOut (float x)
    {
        return 1.0f - std::pow (1.0f - x, 3.0f);
    }

    // Ease in for the first half, out for the second.
    float easeInOut (float t)
    {
        return t < 0.5f ? 4.0f * t * t * t : 1.0f - std::pow (2.0f - 2.0f * t, 3.0f) / 2.0f;
    }

    // Milliseconds from `from` to `now` on the wrapping 32-bit clock, negative when `from` lies ahead.
    int millisSince (juce::uint32 from, juce::uint32 now)
    {
        return static_cast<int> (now - from);
    }

    // An alpha of 0 … 1 as a byte, cut at both ends.
    int alphaByte (float alpha)
    {
        return alpha <= 0.0f ? 0 : alpha >= 1.0f ? 255
                                                 : juce::roundToInt (alpha * 255.0f);
    }

    // An opaque ARGB frame drawn at `opacity` over the ground colour, in place, as the renderer's
    // two blends would leave them: the card's ground and photograph become one premultiplied layer
    // that the window then blends once over what lies beneath.
    void layOverGround (const juce::Image& frame, juce::Colour ground, float opacity)
    {
        constexpr int channels = 4;
        constexpr juce::uint32 full = 256, opaque = 255;
        const auto weight = static_cast<juce::uint32> (alphaByte (opacity));
        const auto frameAlpha = (opaque * weight) >> 8;
        auto groundPixel = ground.getPixelARGB();
        juce::uint8 groundBytes[channels];
        std::memcpy (groundBytes, &groundPixel, channels);
        juce::uint8 under[channels]; // the ground left under the frame's alpha
        for (int c = 0; c < channels; ++c)
            under[c] = static_cast<juce::uint8> ((groundBytes[c] * (full - frameAlpha)) >> 8);

        const juce::Image::BitmapData data (frame, juce::Image::BitmapData::readWrite);
        jassert (data.pixelFormat == juce::Image::ARGB);
        const auto lineBytes = data.width * channels;
        for (int y = 0; y < data.height; ++y)
        {
            auto* line = data.getLinePointer (y);
            for (int i = 0; i < lineBytes; i += channels)
                for (int c = 0; c < channels; ++c)
                    line[i + c] = static_cast<juce::uint8> (((line[i + c] * weight) >> 8) + under[c]);
        }
    }

    // A length in window pixels moved onto the nearest physical pixel.
    float snapped (float v, float pixelScale)
    {
        return std::round (v * pixelScale) / pixelScale;
    }

    juce::Image decodeEmbedded (const char* name)
    {
        int size = 0;
        const auto* data = lookUpResource (name, size);
        if (data == nullptr || size <= 0)
            return {};
        return juce::ImageCache::getFromMemory (data, size);
    }

    // The image at `fraction` of its pixel size under the pixel scale, remade only when that size changes.
    const juce::Image& reducedFor (juce::Image& cache, const juce::Image& source, float fraction, float pixelScale)
    {
        const auto w = std::max (1, juce::roundToInt (static_cast<float> (source.getWidth()) * fraction * pixelScale));
        const auto h = std::max (1, juce::roundToInt (static_cast<float> (source.getHeight()) * fraction * pixelScale));
        if (cache.isNull() || cache.getWidth() != w || cache.getHeight() != h)
            cache = downscaleByAveraging (source, w, h);
        return cache;
    }

    // Draws a cache made at the drawn pixel size one to one from `topLeft` (a plain copy where the
    // context adds no scaling); with `tinted` it fills the image's alpha with the current colour.
    void drawCache (juce::Graphics& g, const juce::Image& cache, float pixelScale, juce::Point<float> topLeft, bool tinted)
    {
        g.drawImageTransformed (cache, juce::AffineTransform::scale (1.0f / pixelScale).translated (topLeft), tinted);
    }

    // The window's pixels: where the resampled copies may reach.
    juce::Rectangle<int> windowPixels (const juce::Component& c, float pixelScale)
    {
        return (c.getLocalBounds().toFloat() * pixelScale).getSmallestIntegerContainer();
    }

    // Resamples `image`, placed in window pixels by `placed`, into `area` (window pixels) and draws
    // the result one to one, moved by `shift` window pixels, at the context's opacity; with `tinted`
    // its alpha filled with the current colour.
    void drawResampled (juce::Graphics& g, ScaledImageResampler& resampler, const juce::Image& image, const juce::AffineTransform& placed,
                        juce::Rectangle<int> area, float pixelScale, bool tinted, juce::Point<int> shift = {})
    {
        const auto channels = tinted ? ScaledImageResampler::Channels::alphaOnly : ScaledImageResampler::Channels::all;
        if (! resampler.resample (image, placed, area, channels))
            return;
        const juce::Graphics::ScopedSaveState state (g);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        drawCache (g, resampler.image(), pixelScale, (resampler.origin() + shift).toFloat() / pixelScale, tinted);
    }
}

IntroSplash::IntroSplash()
{
    setInterceptsMouseClicks (true, false);
    setOpaque (false);

    background = decodeEmbedded (backgroundName);
    for (int i = 0; i < letterCount; ++i)
        letters[static_cast<size_t> (i)] = decodeEmbedded (letterNames[i]);
    byline = decodeEmbedded (bylineName);
    wordmark = getSprite (wordmarkSprite);

    startMs = foundationMillis();
    startTimer (tickMs);
}

IntroSplash::~IntroSplash()
{
    stopTimer();
}

void IntroSplash::mouseDown (const juce::MouseEvent&)
{
    if (fading)
        return;
    fading = true;
    fadeStartMs = foundationMillis();
}

void IntroSplash::timerCallback()
{
    if (finished)
        return;

    const auto now = foundationMillis();
    if (! fading && millisSince (startMs, now) > fadeAfterMs)
    {
        fading = true;
        fadeStartMs = now;
    }

    if (! fading || millisSince (fadeStartMs, now) < fadeMs)
    {
        repaint();
        return;
    }

    stopTimer();
    finished = true;
    if (onFinished)
        onFinished();
}

//==============================================================================
void IntroSplash::paint (juce::Graphics& g)
{
    const auto now = foundationMillis();
    const auto elapsed = millisSince (startMs, now);
    // Read before the fade's zoom joins the transform: the caches follow the window's pixels.
    const auto pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());

    const juce::Graphics::ScopedSaveState cardState (g);
    auto cardAlpha = 1.0f;
    juce::AffineTransform zoom;
    if (fading)
    {
        const auto t = juce::jlimit (0.0f, 1.0f, static_cast<float> (millisSince (fadeStartMs, now)) / fadeMs);
        const auto e = easeInOut (t);
        const auto z = 1.0f + fadeZoom * e;
        zoom = juce::AffineTransform::scale (z, z, w / 2.0f, h / 2.0f);
        cardAlpha = 1.0f - e;
    }

    const auto photoOpacity = elapsed < 0 ? 0.0f : easeOut (std::min (static_cast<float> (elapsed) / photoFadeInMs, 1.0f)) * cardAlpha;
    {
        const juce::Graphics::ScopedSaveState photoState (g);
        paintGround (g, w, h, pixelScale, HousePalette::at (HousePalette::Role::splashGround, cardAlpha * 255.0f), photoOpacity, zoom);
    }

    if (elapsed >= titleAfterMs)
    {
        if (wordmark.image.isValid())
        {
            paintWordmark (g, w, h, pixelScale, elapsed, cardAlpha, zoom);
        }
        else
        {
            const juce::Graphics::ScopedSaveState lettersState (g);
            g.addTransform (zoom);
            paintLetters (g, w, h, pixelScale, elapsed, cardAlpha);
        }
    }
}

void IntroSplash::paintGround (juce::Graphics& g, float w, float h, float pixelScale, juce::Colour ground, float photoOpacity,
                               const juce::AffineTransform& zoom)
{
    const auto fillGround = [&] {
        // The ground zoomed still covers the whole window.
        g.setColour (ground);
        g.fillRect (getLocalBounds());
    };

    if (photoOpacity <= 0.0f)
    {
        fillGround();
        return;
    }

    if (background.isNull())
    {
        fillGround();
        g.addTransform (zoom);
        g.setGradientFill (juce::ColourGradient (HousePalette::colourOf (HousePalette::Role::splashWarm), warmX * w, warmY * h,
                                                 HousePalette::colourOf (HousePalette::Role::splashCool), coolX * w, coolY * h, false));
        g.setOpacity (photoOpacity);
        g.fillRect (getLocalBounds());
        g.setGradientFill (juce::ColourGradient (HousePalette::colourOf (HousePalette::Role::transparent), w / 2.0f, h / 2.0f,
                                                 HousePalette::colourOf (HousePalette::Role::splashVignette), 0.0f, 0.0f, true));
        g.setOpacity (photoOpacity);
        g.fillRect (getLocalBounds());
        return;
    }

    // Covering the window with the photograph's aspect kept; drawn from a copy made at that size.
    const auto aspect = static_cast<float> (background.getWidth()) / static_cast<float> (background.getHeight());
    const auto coverW = aspect > w / h ? aspect * h : w;
    const auto coverH = aspect > w / h ? h : w / aspect;
    const auto cw = std::max (1, juce::roundToInt (coverW * pixelScale));
    const auto ch = std::max (1, juce::roundToInt (coverH * pixelScale));
    if (backgroundCache.isNull() || backgroundCache.getWidth() != cw || backgroundCache.getHeight() != ch)
    {
        backgroundCache = downscaleByHalving (background, cw, ch);
        fadingBackground = backgroundCache.convertedToFormat (juce::Image::ARGB);
    }
    const juce::Point<float> topLeft { snapped ((w - coverW) / 2.0f, pixelScale), snapped ((h - coverH) / 2.0f, pixelScale) };

    // Zoomed: what the window shows of it, resampled into the window's pixels and laid over the
    // ground there, drawn in one pass.
    const auto window = windowPixels (*this, pixelScale);
    const auto placed = juce::AffineTransform::scale (1.0f / pixelScale).translated (topLeft).followedBy (zoom).scaled (pixelScale);
    if (! zoom.isIdentity() && zoomedPhotograph.resample (fadingBackground, placed, window, ScaledImageResampler::Channels::all))
    {
        const auto& frame = zoomedPhotograph.image();
        if (frame.getBounds() + zoomedPhotograph.origin() == window)
        {
            layOverGround (frame, ground, photoOpacity);
        }
        else
        {
            // A sliver of the window uncovered: the two layers apart.
            fillGround();
            g.setOpacity (photoOpacity);
        }
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        drawCache (g, frame, pixelScale, zoomedPhotograph.origin().toFloat() / pixelScale, false);
        return;
    }

    fillGround();
    g.setOpacity (photoOpacity);
    drawCache (g, backgroundCache, pixelScale, topLeft, false);
}

void IntroSplash::paintWordmark (juce::Graphics& g, float w, float h, float pixelScale, int elapsed, float cardAlpha,
                                 const juce::AffineTransform& zoom)
{
    const auto rise = easeOut (std::min (static_cast<float> (elapsed - titleAfterMs) / wordmarkRiseMs, 1.0f));
    if (rise <= 0.0f)
        return;

    // The opaque part 100 high; the cache at the drawn pixel size.
    const auto& image = wordmark.image;
    const auto opaque = wordmark.bounds.toFloat();
    const auto k = wordmarkHeight / opaque.getHeight();
    const auto drawW = static_cast<float> (image.getWidth()) * k;
    const auto drawH = static_cast<float> (image.getHeight()) * k;
    const auto cw = std::max (1, juce::roundToInt (drawW * pixelScale));
    const auto ch = std::max (1, juce::roundToInt (drawH * pixelScale));
    if (wordmarkCache.isNull() || wordmarkCache.getWidth() != cw || wordmarkCache.getHeight() != ch)
    {
        wordmarkCache = downscaleByHalving (image, cw, ch);
        wordmarkAlpha = {};
    }
    if (wordmarkAlpha.isNull())
        wordmarkAlpha = wordmarkCache.convertedToFormat (juce::Image::SingleChannel);

    const juce::Point<float> centre { w / 2.0f, h / 2.0f - wordmarkLift };
    const auto unfloored = centre - opaque.getCentre() * k;
    const juce::Point<float> topLeft { std::floor (unfloored.x), std::floor (unfloored.y) };
    const auto lift = snapped (riseDistance * (1.0f - rise), pixelScale);
    // The cache's pixels in window pixels: at its place, lifted, under the fade's zoom. Before the
    // fade the lift (whole device pixels) moves the resampled copies as they are drawn instead, so
    // that the glow's copies stay the same through the rise and are resampled once.
    const auto atPlace = juce::AffineTransform::scale (1.0f / pixelScale).translated (topLeft);
    const auto unzoomed = zoom.isIdentity();
    const auto lifted = (unzoomed ? juce::AffineTransform() : juce::AffineTransform::translation (0.0f, lift).followedBy (zoom)).scaled (pixelScale);
    const juce::Point<int> shift { 0, unzoomed ? juce::roundToInt (lift * pixelScale) : 0 };
    const auto window = windowPixels (*this, pixelScale);
    // The window and what the lift may still move into it from above.
    const auto reach = window.withTop (window.getY() - juce::roundToInt (riseDistance * pixelScale));

    // The glow: copies scaled up about the centre, each resampled once into the window's pixels.
    const juce::Graphics::ScopedSaveState state (g);
    const auto glow = (1.0f - rise) * cardAlpha;
    if (glow > glowVisibleAbove)
        for (size_t i = 0; i < glowMasks.size(); ++i)
        {
            const auto& copy = glowCopies[i];
            g.setColour (HousePalette::at (HousePalette::Role::light, copy.opacity * glow * 255.0f));
            const auto placed = atPlace.scaled (copy.scale, copy.scale, centre.x, centre.y).followedBy (lifted);
            drawResampled (g, glowMasks[i], wordmarkAlpha, placed, reach, pixelScale, true, shift);
        }

    g.setColour (HousePalette::at (HousePalette::Role::light, titleOpacity * rise * cardAlpha * 255.0f));
    if (unzoomed)
    {
        drawCache (g, wordmarkCache, pixelScale, topLeft + juce::Point<float> (0.0f, lift), true);
        return;
    }
    drawResampled (g, zoomedWordmark, wordmarkAlpha, atPlace.followedBy (lifted), window, pixelScale, true);
}

void IntroSplash::paintLetters (juce::Graphics& g, float w, float h, float pixelScale, int elapsed, float cardAlpha)
{
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const auto x0 = w / 2.0f - splashLetterX[letterCount] / 2.0f;
    const auto base = std::trunc (h / 2.0f + baselineBelowMiddle);
    const auto letterTop = base - letterTopAboveBaseline;
    const auto glowY = base - glowAboveBaseline;

    for (size_t i = 0; i < letters.size(); ++i)
    {
        const auto& letter = letters[i];
        const auto t = static_cast<float> (elapsed - titleAfterMs - letterStaggerMs * static_cast<int> (i)) / letterRiseMs;
        const auto a = t < 0.0f ? 0.0f : easeOut (std::min (t, 1.0f));
        if (a <= 0.0f || letter.isNull())
            continue;

        const auto left = x0 + splashLetterX[i];
        const auto lift = riseDistance * (1.0f - a);
        const juce::Point<float> topLeft { snapped (left - letterInkInset, pixelScale), snapped (letterTop + lift, pixelScale) };
        const juce::Point<float> glowCentre { left + (splashLetterX[i + 1] - splashLetterX[i]) / 2.0f, glowY + lift };
        const auto& cache = reducedFor (letterCaches[i], letter, letterScale, pixelScale);

        const auto glow = (1.0f - a) * cardAlpha;
        if (glow > glowVisibleAbove)
            for (const auto& copy : glowCopies)
            {
                const juce::Graphics::ScopedSaveState glowState (g);
                g.addTransform (juce::AffineTransform::scale (copy.scale, copy.scale, glowCentre.x, glowCentre.y));
                g.setOpacity (copy.opacity * glow);
                drawCache (g, cache, pixelScale, topLeft, false);
            }

        const juce::Graphics::ScopedSaveState letterState (g);
        g.setOpacity (titleOpacity * a * cardAlpha);
        drawCache (g, cache, pixelScale, topLeft, false);
    }

    if (elapsed < bylineAfterMs || byline.isNull())
        return;

    const auto grow = easeOut (std::min (static_cast<float> (elapsed - bylineAfterMs) / bylineRiseMs, 1.0f));
    const juce::Graphics::ScopedSaveState state (g);
    const auto widthShare = bylineStartWidth + (1.0f - bylineStartWidth) * grow;
    g.addTransform (juce::AffineTransform::scale (widthShare, 1.0f, w / 2.0f, 0.0f));
    g.setOpacity (bylineOpacity * grow * cardAlpha);
    const juce::Point<float> topLeft { snapped (w / 2.0f - bylineLeftOfMiddle, pixelScale), snapped (h / 2.0f + bylineBelowMiddle, pixelScale) };
    drawCache (g, reducedFor (bylineCache, byline, bylineScale, pixelScale), pixelScale, topLeft, false);
}
