/*
 * Composes the static backdrop into one image per size, so that a repaint only copies it.
 * resized() passes the component's size and its two textures to render(), which lays a base fill,
 * a radial glow, both textures, a top shadow and a radial vignette over one another; paint() draws
 * the result. The order of the fills is the order of the layers, so the shadow and the vignette
 * lie over the textures too.
 */
#include "ui/editor/PanelBackground.h"

#include "ui/foundation/DevicePixelCache.h"
#include "ui/foundation/HousePalette.h"
#include "ui/foundation/PaperTextures.h"

namespace
{
    using HousePalette::colourOf;
    using HousePalette::Role;

    // Fractions of the width and height.
    constexpr float glowX = 0.18f, glowY = 0.76f, glowRadius = 0.4f;
    constexpr float paperOpacity = 0.32f, dustOpacity = 0.20f;
    constexpr float shadowDepth = 0.25f;
    constexpr float vignetteX = 0.2f, vignetteY = 0.7f, vignetteClearUntil = 0.6f;

    // The texture scaled uniformly to cover the whole area, centred.
    void drawCovering (juce::Graphics& g, const juce::Image& texture, float w, float h, float opacity)
    {
        // A null texture is left out; this also keeps a zero width or height from the divisions
        // below.
        if (! texture.isValid())
            return;

        const auto tw = static_cast<float> (texture.getWidth());
        const auto th = static_cast<float> (texture.getHeight());
        // The larger ratio covers both sides: a 100 x 100 texture on 300 x 200 takes s = 3, and
        // the offset (200 - 300) / 2 = -50 crops top and bottom evenly.
        const auto s = std::max (w / tw, h / th);

        juce::Graphics::ScopedSaveState state (g);
        g.setOpacity (opacity);
        g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
        g.drawImageTransformed (texture, juce::AffineTransform::scale (s).translated ((w - tw * s) / 2.0f, (h - th * s) / 2.0f));
    }
}

PanelBackground::PanelBackground()
    : dustTexture (::dustTexture()), paperTexture (::paperTexture())
{
    setInterceptsMouseClicks (false, false);
    setOpaque (true);
    setCachedComponentImage (new DevicePixelCache (*this));
}

PanelBackground::~PanelBackground() = default;

juce::Image PanelBackground::render (int width, int height, const juce::Image& paper, const juce::Image& dust)
{
    if (width < 1 || height < 1)
        return {};

    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (height);
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);

    g.fillAll (colourOf (Role::panelBase));

    // The second point sets the radius from the width alone, so the glow stays a circle: on a
    // width of 1000 it is centred at 180 and gone at 580.
    g.setGradientFill (juce::ColourGradient (colourOf (Role::panelGlow), glowX * w, glowY * h, colourOf (Role::transparent),
                                             (glowX + glowRadius) * w, glowY * h, true));
    g.fillAll();

    drawCovering (g, paper, w, h, paperOpacity);
    drawCovering (g, dust, w, h, dustOpacity);

    g.setGradientFill (juce::ColourGradient (colourOf (Role::panelTopShadow), 0.5f * w, 0.0f, colourOf (Role::transparent),
                                             0.5f * w, shadowDepth * h, false));
    g.fillAll();

    // The outer point is the top right corner, the farthest from the centre, so full strength is
    // reached only there; the extra stop keeps the inner 60% of the radius clear.
    juce::ColourGradient vignette (colourOf (Role::transparent), vignetteX * w, vignetteY * h, colourOf (Role::panelVignette),
                                   w, 0.0f, true);
    vignette.addColour (vignetteClearUntil, colourOf (Role::transparent));
    g.setGradientFill (vignette);
    g.fillAll();

    return image;
}

void PanelBackground::resized()
{
    if (getWidth() < 1 || getHeight() < 1)
        return;
    cache = render (getWidth(), getHeight(), paperTexture, dustTexture);
}

void PanelBackground::paint (juce::Graphics& g)
{
    if (cache.isValid())
        g.drawImageAt (cache, 0, 0);
}
