/*
 * Produces the small painted details of the interface: tinted icons, paper grain, wavering ink
 * rules and images whose brightness becomes alpha. An icon goes from its resource through an alpha
 * stretch and a reduction into a cache by size, and is then placed as a mask in the wanted colour.
 * Grain and rules are split into a function that computes the shape from a seed and one that
 * paints it, so a repaint with equal arguments gives the same picture. The icon cache is a shared
 * static map without a lock, so calls that reach it must not overlap.
 */
#include "IconsAndGrain.h"

#include "AlphaMask.h"
#include "ResourceLookup.h"
#include "TollvaneLookAndFeel.h"

#include <cmath>
#include <map>

namespace
{
    constexpr int iconCount = 3;
    constexpr const char* iconNames[iconCount] = { "iconprev_png", "iconnext_png", "iconclose_png" };
    constexpr int maxIconSize = 1024;
    constexpr int grainArea = 140;
    constexpr float maxRuleWidth = 1.0e6f;

    const std::array<juce::Image, iconCount>& baseIconMasks()
    {
        // Built on the first request and kept for the rest of the run. An icon whose image fails
        // to load stays a null mask here, which getIconMask passes on as null.
        static const auto masks = [] {
            std::array<juce::Image, iconCount> made;
            for (size_t i = 0; i < made.size(); ++i)
                made[i] = makeIconMask (loadResourceImage (iconNames[i]));
            return made;
        }();
        return masks;
    }

    juce::uint8 alphaByte (float a)
    {
        if (a <= 0.0f)
            return 0;
        if (a >= 1.0f)
            return 255;
        return static_cast<juce::uint8> (juce::roundToInt (a * 255.0f));
    }

    // Capped above but not below, so the factor must not be negative; the callers use 0.18 to
    // 0.55. Full alpha at 0.18 gives 45.9, rounded to 46.
    juce::uint8 scaledAlpha (juce::uint8 alpha, float factor)
    {
        return static_cast<juce::uint8> (std::min (255, juce::roundToInt (factor * static_cast<float> (alpha))));
    }
}

juce::Image makeIconMask (const juce::Image& source)
{
    if (source.isNull())
        return {};

    // For an image that is ARGB already, the conversion hands back the same shared pixels; without
    // the copy, the writes below would change the caller's image.
    auto mask = source.convertedToFormat (juce::Image::ARGB).createCopy();
    juce::Image::BitmapData data (mask, juce::Image::BitmapData::readWrite);
    const auto pixel = [&] (int x, int y) { return reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y)); };

    int maxAlpha = 0;
    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
            maxAlpha = std::max (maxAlpha, static_cast<int> (pixel (x, y)->getAlpha()));

    // A maximum of 0 would divide by zero, and at 255 there is nothing to stretch. With a maximum
    // of 200, an alpha of 50 becomes 63.75, rounded to 64.
    if (maxAlpha >= 1 && maxAlpha <= 254)
        for (int y = 0; y < data.height; ++y)
            for (int x = 0; x < data.width; ++x)
            {
                auto* p = pixel (x, y);
                const auto a = std::min (255, juce::roundToInt (static_cast<float> (p->getAlpha()) * 255.0f / static_cast<float> (maxAlpha)));
                p->setARGB (static_cast<juce::uint8> (a), p->getRed(), p->getGreen(), p->getBlue());
            }
    return mask;
}

namespace
{
    // As juce::Image::rescaled, onto a cleared image: the framework leaves a new image without
    // alpha (a photograph) uncleared, and a drawing through a scale paints its last column and row
    // only in part, so that they would blend in whatever the memory held.
    juce::Image rescaledOntoCleared (const juce::Image& source, int width, int height)
    {
        // The result shares its pixels with the source here, so a caller that wants to write into
        // it must copy it first.
        if (source.getWidth() == width && source.getHeight() == height)
            return source;
        juce::Image image (source.getFormat(), width, height, true, *source.getPixelData()->createType());
        juce::Graphics g (image);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageTransformed (source, juce::AffineTransform::scale (static_cast<float> (width) / static_cast<float> (source.getWidth()),
                                                                      static_cast<float> (height) / static_cast<float> (source.getHeight())));
        return image;
    }
}

juce::Image downscaleByHalving (const juce::Image& source, int width, int height)
{
    if (source.isNull() || width <= 0 || height <= 0)
        return {};

    auto current = source;
    // Both sides must be at least twice the target, so a halving cannot fall below it even when an
    // odd side rounds down. From 100 × 100 to 20 × 20 the steps are 50 and 25; 25 is less than 40,
    // so the last resampling goes from 25 to 20.
    while (current.isValid() && current.getWidth() >= 2 * width && current.getHeight() >= 2 * height)
        current = rescaledOntoCleared (current, current.getWidth() / 2, current.getHeight() / 2);
    return rescaledOntoCleared (current, width, height);
}

namespace
{
    // What each target pixel along one axis takes from the source: the covered source pixels and
    // their weights, which add up to 1.
    struct Tap
    {
        int index;
        float weight;
    };
    // Target pixel t covers the source range from t × step to (t + 1) × step, and each source
    // pixel weighs its overlap divided by step. Five pixels onto two give a step of 2.5: the first
    // target takes pixels 0, 1 and 2 with 0.4, 0.4 and 0.2, the second takes 2, 3 and 4 with 0.2,
    // 0.4 and 0.4.
    std::vector<std::vector<Tap>> areaTaps (int sourceLength, int targetLength)
    {
        std::vector<std::vector<Tap>> taps (static_cast<size_t> (targetLength));
        const auto step = static_cast<double> (sourceLength) / targetLength;
        for (int t = 0; t < targetLength; ++t)
        {
            const auto from = t * step;
            const auto to = (t + 1) * step;
            // The bound on sourceLength matters for the last target pixel, where rounding could
            // put the end of its range just past the source.
            for (auto s = static_cast<int> (from); s < sourceLength && s < to; ++s)
            {
                const auto covered = std::min (to, s + 1.0) - std::max (from, static_cast<double> (s));
                if (covered > 0.0)
                    taps[static_cast<size_t> (t)].push_back ({ s, static_cast<float> (covered / step) });
            }
        }
        return taps;
    }
}

juce::Image downscaleByAveraging (const juce::Image& source, int width, int height)
{
    if (source.isNull() || width <= 0 || height <= 0)
        return {};

    // Premultiplied ARGB averages channel by channel; rows first, then columns.
    const auto argb = source.convertedToFormat (juce::Image::ARGB);
    const auto sw = argb.getWidth(), sh = argb.getHeight();
    const auto columns = areaTaps (sw, width);
    const auto rows = areaTaps (sh, height);

    constexpr int channels = 4;
    // Target width but still full source height. It starts at zero because the taps are added up
    // in it, and it stays in float so that rounding to bytes happens once, at the end.
    std::vector<float> narrowed (static_cast<size_t> (width * sh * channels));
    {
        const juce::Image::BitmapData in (argb, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < sh; ++y)
        {
            const auto* line = in.getLinePointer (y);
            auto* out = narrowed.data() + static_cast<size_t> (y * width * channels);
            // The channels are handled by byte position, not by name; source and result are both
            // ARGB, so their byte order agrees.
            for (int x = 0; x < width; ++x)
                for (const auto& tap : columns[static_cast<size_t> (x)])
                    for (int c = 0; c < channels; ++c)
                        out[x * channels + c] += tap.weight * line[tap.index * in.pixelStride + c];
        }
    }

    juce::Image result (juce::Image::ARGB, width, height, true);
    const juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);
    std::vector<float> sum (static_cast<size_t> (width * channels));
    for (int y = 0; y < height; ++y)
    {
        // The sums belong to one target row and must be cleared before the next one gathers its
        // taps.
        std::fill (sum.begin(), sum.end(), 0.0f);
        for (const auto& tap : rows[static_cast<size_t> (y)])
        {
            const auto* line = narrowed.data() + static_cast<size_t> (tap.index * width * channels);
            for (size_t i = 0; i < sum.size(); ++i)
                sum[i] += tap.weight * line[i];
        }
        auto* line = out.getLinePointer (y);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                line[x * out.pixelStride + c] = static_cast<juce::uint8> (juce::jlimit (0, 255, juce::roundToInt (sum[static_cast<size_t> (x * channels + c)])));
    }
    return result;
}

juce::Image getIconMask (IconId id, int size)
{
    if (id < 0 || id >= iconCount)
        return {};

    const auto& base = baseIconMasks()[static_cast<size_t> (id)];
    // Capped before the key is made, so that all larger sizes find the same entry.
    size = std::min (size, maxIconSize);

    static std::map<std::pair<int, int>, juce::Image> sized;
    const auto key = std::make_pair (id, size);
    if (auto found = sized.find (key); found != sized.end())
        return found->second;

    juce::Image mask;
    if (base.isValid() && size > 0)
    {
        // The factor 2 gives two mask pixels per unit on the longer side. A 96 × 48 icon at size
        // 16 gets a scale of 1/3 and a mask of 32 × 16; the lower limit of 1 keeps a very thin
        // icon from losing its short side.
        const auto scale = 2.0f * static_cast<float> (size) / static_cast<float> (std::max (base.getWidth(), base.getHeight()));
        const auto w = std::max (1, juce::roundToInt (static_cast<float> (base.getWidth()) * scale));
        const auto h = std::max (1, juce::roundToInt (static_cast<float> (base.getHeight()) * scale));
        // Reducing blends thin strokes with their clear surroundings and lowers the peak alpha, so
        // the mask is stretched a second time at its final size.
        mask = makeIconMask (downscaleByHalving (base, w, h));
    }
    // A null mask is stored too, so a missing icon or a size of zero is settled by the lookup next
    // time.
    sized.emplace (key, mask);
    return mask;
}

void drawIcon (juce::Graphics& g, IconId id, juce::Colour colour, juce::Rectangle<float> area, float rotation)
{
    // The comparisons are negated so that a NaN side is refused as well. The sum of the right and
    // bottom edges is not finite as soon as one of the four area values is not.
    if (! (area.getWidth() > 0.0f && area.getHeight() > 0.0f) || ! std::isfinite (area.getRight() + area.getBottom())
        || ! std::isfinite (rotation))
        return;

    // Limited while still a float, which keeps the conversion to int in range for huge areas. An
    // area below half a unit rounds to 0, gets a null mask and draws nothing.
    const auto size = juce::roundToInt (std::min (std::max (area.getWidth(), area.getHeight()), static_cast<float> (maxIconSize)));
    const auto mask = getIconMask (id, size);
    if (mask.isNull())
        return;

    juce::Graphics::ScopedSaveState saved (g);
    if (rotation != 0.0f)
        g.addTransform (juce::AffineTransform::rotation (rotation, area.getCentreX(), area.getCentreY()));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setColour (colour);

    const auto mw = static_cast<float> (mask.getWidth()), mh = static_cast<float> (mask.getHeight());
    // The smaller ratio keeps the proportions, and the rest is split evenly. A 32 × 16 mask in a
    // 16 × 16 area gets f = 0.5, covers 16 × 8 and starts 4 units down.
    const auto f = std::min (area.getWidth() / mw, area.getHeight() / mh);
    // clang-format off
    drawAlphaMask (g, mask, juce::AffineTransform::scale (f).translated (area.getX() + (area.getWidth() - mw * f) / 2.0f,
                                                                         area.getY() + (area.getHeight() - mh * f) / 2.0f));
    // clang-format on
}

std::vector<GrainSpeck> makeGrainSpecks (int width, int height, int seed, float maxAlpha)
{
    std::vector<GrainSpeck> specks;
    if (width <= 0 || height <= 0 || static_cast<juce::int64> (width) * height < grainArea)
        return specks;

    juce::Random random;
    random.setSeed (seed);
    // Multiplied in 64 bits because the product of two ints can overflow. An area of 280 × 100
    // gives 28000 / 140 = 200 specks.
    const auto count = static_cast<juce::int64> (width) * height / grainArea;
    specks.reserve (static_cast<size_t> (count));
    for (juce::int64 i = 0; i < count; ++i)
    {
        // Alpha, x and y are drawn in this order for every speck; another order would give a
        // different pattern for the same seed. Two specks may fall on the same pixel.
        const auto alpha = alphaByte (random.nextFloat() * maxAlpha);
        const auto x = random.nextInt (width);
        const auto y = random.nextInt (height);
        specks.push_back ({ x, y, alpha });
    }
    return specks;
}

void paintGrain (juce::Graphics& g, int width, int height, int seed, float maxAlpha)
{
    const auto colour = HousePalette::colourOf (HousePalette::Role::light)
                            .interpolatedWith (HousePalette::colourOf (HousePalette::Role::amber), 0.5f);
    for (const auto& speck : makeGrainSpecks (width, height, seed, maxAlpha))
    {
        g.setColour (colour.withAlpha (speck.alpha));
        g.fillRect (speck.x, speck.y, 1, 1);
    }
}

InkRuleShape makeInkRuleShape (juce::uint8 alpha, int seed, juce::Rectangle<float> area, float fadeLength)
{
    InkRuleShape shape;
    const auto x = area.getX(), w = area.getWidth();
    const auto cy = area.getY() + area.getHeight() / 2.0f;
    if (! (w > 0.0f) || ! std::isfinite (x + cy + w) || ! std::isfinite (fadeLength))
        return shape;

    // The cap keeps the conversion to int in range and bounds the number of points; the line
    // itself still spans the full width.
    const auto whole = static_cast<int> (std::min (w, maxRuleWidth));
    // Segments of about 6 units, and 8 of them for widths below 54. A width of 100 gives 16
    // segments and 17 points.
    const auto n = whole / 6 >= 9 ? whole / 6 : 8;

    juce::Random random;
    random.setSeed (seed);
    shape.points.push_back ({ x, cy });
    // Each point strays by at most 0.35 from the centre line. The first one, added above, lies
    // exactly on it, and drawInkRule takes the centre height from there.
    for (int i = 1; i <= n; ++i)
        shape.points.push_back ({ x + static_cast<float> (i) / static_cast<float> (n) * w, cy + (random.nextFloat() - 0.5f) * 0.7f });

    // The upper limit of 0.49 keeps the two inner gradient stops in order, since the fade stays
    // below 1 - fade.
    shape.fade = juce::jlimit (0.05f, 0.49f, fadeLength / w);
    shape.candidateDots = whole / 80 >= 3 ? whole / 80 : 2;

    // A fresh seed makes the dots independent of how many numbers the line used. The product is
    // formed in 64 bits so that a large seed cannot overflow.
    random.setSeed (static_cast<juce::int64> (seed) * 7 + 11);
    for (int j = 0; j < shape.candidateDots; ++j)
    {
        // Each candidate falls in the first 60 % of its own equal slot, so neighbours keep a
        // distance of at least 0.4 slots. With 5 candidates, j = 2 and a random 0.5, p is 2.3 / 5
        // = 0.46.
        const auto p = (0.6f * random.nextFloat() + static_cast<float> (j)) / static_cast<float> (shape.candidateDots);
        // A dropped candidate has used one random number, a kept one uses four. Moving the draws
        // below above this test would shift every later dot.
        if (p < 1.3f * shape.fade || p > 1.0f - 1.3f * shape.fade)
            continue;
        const auto r2 = random.nextFloat();
        const auto r3 = random.nextFloat();
        const auto r4 = random.nextFloat();
        shape.dots.push_back ({ { x + p * w, cy + r2 - 0.5f }, 0.4f * r3 + 0.4f, scaledAlpha (alpha, 0.3f * r4 + 0.25f) });
    }
    return shape;
}

void drawInkRule (juce::Graphics& g, juce::uint32 colour, int seed, juce::Rectangle<float> area, float fadeLength)
{
    const juce::Colour c (colour);
    const auto shape = makeInkRuleShape (c.getAlpha(), seed, area, fadeLength);
    if (shape.points.empty())
        return;

    juce::Path path;
    path.startNewSubPath (shape.points.front());
    for (size_t i = 1; i < shape.points.size(); ++i)
        path.lineTo (shape.points[i]);

    const auto cy = shape.points.front().y;
    const auto strokeWith = [&] (juce::uint8 alpha, float thickness) {
        juce::ColourGradient gradient (c.withAlpha (juce::uint8 (0)), area.getX(), cy, c.withAlpha (juce::uint8 (0)), area.getRight(), cy, false);
        gradient.addColour (shape.fade, c.withAlpha (alpha));
        gradient.addColour (1.0 - shape.fade, c.withAlpha (alpha));
        g.setGradientFill (gradient);
        g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    };
    // A broad faint pass first, then the thin line at full strength over it, which gives the rule
    // a soft edge.
    strokeWith (scaledAlpha (c.getAlpha(), 0.18f), 1.4f);
    strokeWith (c.getAlpha(), 0.7f);

    for (const auto& dot : shape.dots)
    {
        g.setColour (c.withAlpha (dot.alpha));
        g.fillEllipse (dot.centre.x - dot.radius, dot.centre.y - dot.radius, 2.0f * dot.radius, 2.0f * dot.radius);
    }
}

juce::Image loadLuminanceAlphaImage (const void* data, int size, float gain)
{
    if (data == nullptr || size <= 0)
        return {};
    auto decoded = juce::ImageFileFormat::loadFrom (data, static_cast<size_t> (size));
    if (! decoded.isValid())
        return {};
    // Leaves RGB and ARGB as the two pixel layouts that the loop has to read.
    if (decoded.getFormat() == juce::Image::SingleChannel)
        decoded = decoded.convertedToFormat (juce::Image::RGB);

    const auto k = luminanceAlphaFactor (gain);

    juce::Image result (juce::Image::ARGB, decoded.getWidth(), decoded.getHeight(), true);
    const juce::Image::BitmapData in (decoded, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);
    const auto rgb = decoded.getFormat() == juce::Image::RGB;

    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x)
        {
            const auto* source = in.getPixelPointer (x, y);
            juce::uint8 r, gr, b;
            if (rgb)
            {
                const auto* p = reinterpret_cast<const juce::PixelRGB*> (source);
                r = p->getRed(), gr = p->getGreen(), b = p->getBlue();
            }
            else
            {
                const auto* p = reinterpret_cast<const juce::PixelARGB*> (source);
                r = p->getRed(), gr = p->getGreen(), b = p->getBlue();
            }
            // The new alpha replaces the decoded one. ARGB colour bytes are premultiplied, so
            // see-through parts of the source already count as darker. At a gain of 1, white has
            // luminance 254 and gets alpha 254.
            reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (x, y))->setARGB (luminanceAlpha (r, gr, b, k), r, gr, b);
        }
    return result;
}

juce::int64 luminanceAlphaFactor (float gain)
{
    // The clamp keeps the factor times a luminance of up to 255 far inside 64 bits. A negative
    // gain gives a negative factor, which luminanceAlpha turns into alpha 0.
    return std::isfinite (gain) ? static_cast<juce::int64> (std::clamp (gain, -1.0e6f, 1.0e6f) * 256.0f) : 0;
}
