#include "ui/foundation/DirectPixels.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace
{
    using SavedState = juce::RenderingHelpers::SoftwareRendererSavedState;
    using RectangleListRegion = juce::RenderingHelpers::ClipRegions<SavedState>::RectangleListRegion;

    // The software renderer's current drawing state. Its stack is protected: a pointer to it named
    // through a class derived from the renderer reads it on any renderer.
    struct RendererState : juce::LowLevelGraphicsSoftwareRenderer
    {
        static SavedState* of (juce::Graphics& g) noexcept
        {
            auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext());
            if (renderer == nullptr)
                return nullptr;
            auto& stack = renderer->*(&RendererState::stack);
            return &*stack;
        }
    };

    // The renderer's own tolerance for drawing an image as a plain copy.
    constexpr float translationTolerance = 0.002f;
    // Translations are rounded in fixed point with 8 fractional bits; any quality copies onto
    // whole pixels when no eighth of a pixel is left.
    constexpr int fixedPointOne = 256;
    constexpr int fixedPointShift = 8;
    constexpr int subPixelMask = 224;
    constexpr int fullOpacity = 255;

    bool isOnlyTranslationAllowingError (const juce::AffineTransform& t) noexcept
    {
        return std::abs (t.mat01) < translationTolerance && std::abs (t.mat10) < translationTolerance
               && std::abs (t.mat00 - 1.0f) < translationTolerance && std::abs (t.mat11 - 1.0f) < translationTolerance;
    }

    bool isWhole (float v) noexcept { return v == std::floor (v); }

    // The clip's rectangles in the target's pixels, or null where the clip is not such a list.
    const juce::RectangleList<int>* clipRectangles (const SavedState& state) noexcept
    {
        auto* region = dynamic_cast<const RectangleListRegion*> (state.clip.get());
        return region != nullptr ? &region->clip : nullptr;
    }

    // An opaque pixel from the three bytes of a PixelRGB (blue, green, red in memory) held in the
    // low bits of `bytes`: what PixelARGB::blend (PixelRGB) sets.
    constexpr std::uint32_t opaqueAlpha = std::uint32_t (0xff) << 24;
    constexpr std::uint32_t opaque (std::uint32_t bytes) noexcept { return bytes | opaqueAlpha; }

    // One row of PixelRGB into PixelARGB, four pixels (twelve bytes, three words) at a time.
    void copyRgbRow (std::uint8_t* destination, const std::uint8_t* source, int width) noexcept
    {
        static_assert (sizeof (juce::PixelRGB) == 3 && sizeof (juce::PixelARGB) == 4 && juce::PixelARGB::indexB == 0
                       && juce::PixelRGB::indexB == 0);
        constexpr int perGroup = 4;
        int i = 0;
        for (; i + perGroup <= width; i += perGroup, source += 3 * perGroup, destination += 4 * perGroup)
        {
            std::uint32_t w[3];
            std::memcpy (w, source, sizeof (w));
            const std::uint32_t pixels[perGroup] { opaque (w[0]), opaque ((w[0] >> 24) | (w[1] << 8)), opaque ((w[1] >> 16) | (w[2] << 16)),
                                                   opaque (w[2] >> 8) };
            std::memcpy (destination, pixels, sizeof (pixels));
        }
        auto* d = reinterpret_cast<juce::PixelARGB*> (destination);
        const auto* s = reinterpret_cast<const juce::PixelRGB*> (source);
        for (int k = 0; k < width - i; ++k)
            d[k].blend (s[k]);
    }

    // Copies `source` (its top left on `at` in the target) into `destination` over `area`, with the
    // pixel operation the renderer's image fill uses at full opacity.
    template <class SourcePixel>
    void copyArea (const juce::Image::BitmapData& destination, const juce::Image::BitmapData& source, juce::Point<int> at,
                   juce::Rectangle<int> area)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            auto* d = destination.getPixelPointer (area.getX(), y);
            const auto* s = source.getPixelPointer (area.getX() - at.x, y - at.y);
            if constexpr (std::is_same_v<SourcePixel, juce::PixelRGB>)
            {
                copyRgbRow (d, s, area.getWidth());
            }
            else
            {
                auto* dp = reinterpret_cast<juce::PixelARGB*> (d);
                const auto* sp = reinterpret_cast<const juce::PixelARGB*> (s);
                for (int i = 0; i < area.getWidth(); ++i)
                    dp[i].blend (sp[i]);
            }
        }
    }
}

bool DirectPixels::copyImage (juce::Graphics& g, const juce::Image& image, const juce::AffineTransform& transform)
{
    auto* state = RendererState::of (g);
    if (state == nullptr)
        return false;
    if (state->clip == nullptr || ! image.isValid() || state->fillType.colour.isTransparent())
        return true; // the renderer draws nothing either

    const auto* clip = clipRectangles (*state);
    const auto& target = state->image;
    const auto sourceFormat = image.getFormat();
    if (clip == nullptr || target.getFormat() != juce::Image::ARGB || state->fillType.colour.getAlpha() != fullOpacity
        || (sourceFormat != juce::Image::RGB && sourceFormat != juce::Image::ARGB))
        return false;

    // Where the renderer copies the image to, rounding the translation as it does.
    const auto t = state->transform.getTransformWith (transform);
    if (! isOnlyTranslationAllowingError (t))
        return false;
    const auto tx = static_cast<int> (t.getTranslationX() * static_cast<float> (fixedPointOne));
    const auto ty = static_cast<int> (t.getTranslationY() * static_cast<float> (fixedPointOne));
    if (state->interpolationQuality != juce::Graphics::lowResamplingQuality && ((tx | ty) & subPixelMask) != 0)
        return false;
    const juce::Point<int> at ((tx + fixedPointOne / 2) >> fixedPointShift, (ty + fixedPointOne / 2) >> fixedPointShift);

    const auto area = juce::Rectangle<int> (at.x, at.y, image.getWidth(), image.getHeight()).getIntersection (target.getBounds());
    if (area.isEmpty())
        return true;

    const juce::Image::BitmapData destination (target, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData source (image, juce::Image::BitmapData::readOnly);
    for (const auto& r : *clip)
    {
        const auto part = r.getIntersection (area);
        if (part.isEmpty())
            continue;
        if (sourceFormat == juce::Image::RGB)
            copyArea<juce::PixelRGB> (destination, source, at, part);
        else
            copyArea<juce::PixelARGB> (destination, source, at, part);
    }
    return true;
}

bool DirectPixels::fillUnitSquares (juce::Graphics& g, const std::vector<juce::Point<int>>& points, juce::Point<int> offset,
                                    juce::Rectangle<int> area)
{
    auto* state = RendererState::of (g);
    if (state == nullptr)
        return false;
    if (state->clip == nullptr)
        return true;

    const auto* clip = clipRectangles (*state);
    if (clip == nullptr || ! state->fillType.isColour() || state->image.getFormat() != juce::Image::ARGB)
        return false;

    // Device pixels per unit and the device position of the user origin, both whole.
    int scale = 1;
    auto origin = state->transform.offset;
    if (! state->transform.isOnlyTranslated)
    {
        const auto& m = state->transform.complexTransform;
        if (m.mat01 != 0.0f || m.mat10 != 0.0f || m.mat00 != m.mat11 || m.mat00 < 1.0f || ! isWhole (m.mat00) || ! isWhole (m.mat02)
            || ! isWhole (m.mat12))
            return false;
        scale = static_cast<int> (m.mat00);
        origin = { static_cast<int> (m.mat02), static_cast<int> (m.mat12) };
    }

    // The colour as the renderer's solid fill takes it for whole pixels.
    auto colour = state->fillType.colour.getPixelARGB();
    colour.multiplyAlpha (fullOpacity);
    const bool replaces = colour.getAlpha() >= fullOpacity;

    const juce::Image::BitmapData destination (state->image, juce::Image::BitmapData::readWrite);
    for (const auto p : points)
    {
        const auto unit = p + offset;
        if (! area.contains (unit))
            continue;

        const juce::Rectangle<int> square (origin.x + unit.x * scale, origin.y + unit.y * scale, scale, scale);
        for (const auto& r : *clip)
        {
            const auto part = r.getIntersection (square);
            for (int y = part.getY(); y < part.getBottom(); ++y)
            {
                auto* d = reinterpret_cast<juce::PixelARGB*> (destination.getPixelPointer (part.getX(), y));
                for (int i = 0; i < part.getWidth(); ++i)
                {
                    if (replaces)
                        d[i].set (colour);
                    else
                        d[i].blend (colour);
                }
            }
        }
    }
    return true;
}
