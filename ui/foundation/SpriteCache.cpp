/*
 * Loads sprites by id on first request, measures where their ink lies and draws them as tinted
 * alpha masks. getSprite looks up and decodes the resource, turns it into ARGB and hands it to
 * measureSprite, whose result stays in a process-wide cache. drawSprite then takes the whole ink
 * bounds or one band from that entry and scales it so that the ink, not the image, fills the
 * requested width. A sprite that cannot be had keeps an entry with a null image, which drawSprite
 * reports as false.
 */
#include "SpriteCache.h"

#include "AlphaMask.h"
#include "ResourceLookup.h"

#include <optional>

namespace
{
    // Indexed directly by sprite id, so the order here has to match the ids.
    constexpr const char* spriteNames[spriteCount] = {
        "A1rule_png",
        "A2metertracks_png",
        "A3floorshadow_png",
        "A4fadertracks_png",
        "A5underlineidle_png",
        "A5underlinehover_png",
        "A5underlinetitle_png",
        "A5underlinereadout_png",
        "A6box_png",
        "A6boxoff_png",
        "A6edgeon_png",
        "A6edgedrag_png",
        "B1slate_png",
        "B2pillon_png",
        "B2pilloff_png",
        "B3cardidle_png",
        "B3cardactive_png",
        "D2tallennacard_png",
        "D3emptybay_png",
        "E3curveaxes_png",
        "F1piano_png",
        "wordmark_png",
        "winworkbench_png",
        "winresponse_png",
        "winfinish_png",
        "winworkbenchunderline_png",
        "winresponseunderline_png",
        "winfinishunderline_png",
        "sigilvelmo_png",
        "sigilhiljaa_png",
        "sigilkirkas_png",
        "sigilyo_png",
        "sigilusva_png",
        "sigilsade_png",
        "sigillumi_png",
        "sigiljouset_png",
        "sigililtarusko_png",
        "sigilunohdus_png",
        "sigilomat_png",
        "sigiltallenna_png",
    };

    constexpr int boundsAlpha = 5;    // a pixel counts for the bounds above this alpha
    constexpr int frameInkAlpha = 13; // a pixel counts as frame ink from this alpha
    constexpr int frameGap = 4;       // columns or rows of no ink that end a frame
    // Source pixels kept around the ink when it is cropped, so that fainter pixels just outside
    // the measured bounds are still drawn.
    constexpr int spriteMargin = 6;

    // The attempted flags tell a sprite not yet asked for from one that failed, since both have a
    // null image.
    struct Cache
    {
        std::array<SpriteEntry, spriteCount> entries;
        std::array<bool, spriteCount> attempted {};
        int decodes = 0;
    };

    Cache& cache()
    {
        static Cache instance;
        return instance;
    }

    // Reads pixels as PixelARGB, so the image must already be in ARGB format.
    class AlphaReader
    {
    public:
        explicit AlphaReader (const juce::Image& image)
            : data (image, juce::Image::BitmapData::readOnly), width (image.getWidth()), height (image.getHeight())
        {
        }

        int at (int x, int y) const
        {
            // Outside the image counts as transparent, which lets scanEdge start at a right or
            // bottom edge, one past the last pixel.
            if (x < 0 || y < 0 || x >= width || y >= height)
                return 0;
            return reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y))->getAlpha();
        }

        // The smallest rectangle of rows [top, bottom) holding every pixel above the threshold.
        std::optional<juce::Rectangle<int>> inkBounds (int top, int bottom) const
        {
            // The limits start inside out, so the first ink pixel sets all four, and maxX stays −1
            // when there is none.
            int minX = width, minY = bottom, maxX = -1, maxY = -1;
            for (int y = top; y < bottom; ++y)
                for (int x = 0; x < width; ++x)
                    if (at (x, y) > boundsAlpha)
                    {
                        minX = std::min (minX, x);
                        maxX = std::max (maxX, x);
                        minY = std::min (minY, y);
                        maxY = std::max (maxY, y);
                    }
            if (maxX < 0)
                return std::nullopt;
            return juce::Rectangle<int> (minX, minY, maxX - minX + 1, maxY - minY + 1);
        }

        juce::Image::BitmapData data;
        int width, height;
    };

    // A band that starts below the image is empty, while one without ink is its full width and all
    // its rows.
    juce::Rectangle<int> measureBand (const AlphaReader& reader, int firstRow, int endRow)
    {
        if (firstRow >= reader.height)
            return {};
        endRow = std::min (endRow, reader.height);
        if (auto ink = reader.inkBounds (firstRow, endRow))
            return *ink;
        return { 0, firstRow, reader.width, endRow - firstRow };
    }

    // Scans from `from` towards `to` (inclusive) and returns the edge just inside the last ink
    // passed before a gap: one past it when scanning forwards, one before it backwards. Nothing
    // when the scan meets no ink.
    template <typename IsInk>
    std::optional<int> scanEdge (int from, int to, IsInk isInk)
    {
        // With ink at 10 and 11 and none after, the scan goes on at 14 (a gap of 3), stops at 15
        // and returns 12. A shorter break counts as part of the frame, so a double line is passed
        // as a whole.
        const int step = to >= from ? 1 : -1;
        std::optional<int> lastInk;
        for (int p = from;; p += step)
        {
            if (isInk (p))
                lastInk = p;
            else if (lastInk && (p - *lastInk) * step >= frameGap)
                break;
            if (p == to)
                break;
        }
        if (! lastInk)
            return std::nullopt;
        return *lastInk + step;
    }

    // The box inside the drawn frame. A frame too faint to find on any side, or one that leaves
    // too little room, gives the bounds inset by 15 and 10.
    juce::Rectangle<int> measureContentBox (const AlphaReader& reader, juce::Rectangle<int> b)
    {
        // The frame is probed only along the row and the column through the middle of the bounds,
        // each scan running from an outer edge to the centre at most.
        const auto cx = b.getX() + b.getWidth() / 2;
        const auto cy = b.getY() + b.getHeight() / 2;
        const auto inkInRow = [&] (int x) { return reader.at (x, cy) >= frameInkAlpha; };
        const auto inkInColumn = [&] (int y) { return reader.at (cx, y) >= frameInkAlpha; };

        const auto left = scanEdge (b.getX(), std::max (cx, b.getX()), inkInRow);
        const auto right = scanEdge (b.getRight(), cx, inkInRow);
        const auto top = scanEdge (b.getY(), std::max (cy, b.getY()), inkInColumn);
        const auto bottom = scanEdge (b.getBottom(), cy, inkInColumn);

        // Bounds of 100 by 40 at the origin fall back to a box at 15, 10 of 70 by 20; bounds
        // narrower than 30 give a width of 0, not a negative one.
        if (! left || ! right || ! top || ! bottom || *right - *left < 8 || *bottom - *top < 4)
            return { b.getX() + 15, b.getY() + 10, std::max (0, b.getWidth() - 30), std::max (0, b.getHeight() - 20) };
        return { *left, *top, *right - *left, *bottom - *top };
    }

    const SpriteEntry& emptyEntry()
    {
        // Static, because getSprite returns it by reference.
        static const SpriteEntry entry;
        return entry;
    }
}

const char* spriteResourceName (SpriteId id)
{
    return id >= 0 && id < spriteCount ? spriteNames[id] : nullptr;
}

SpriteEntry measureSprite (const juce::Image& image, SpriteId id)
{
    SpriteEntry entry;
    entry.image = image;
    if (image.isNull())
        return entry;

    const AlphaReader reader (image);
    // An image with no pixel above the threshold counts as ink throughout.
    entry.bounds = reader.inkBounds (0, reader.height).value_or (image.getBounds());

    if (id == SpriteIds::meterTracks)
    {
        // The indices are one below drawSprite's band numbers: these two are drawn as bands 3 and
        // 4, the fader's as 1 and 2.
        entry.bands[2] = measureBand (reader, 0, 64);
        entry.bands[3] = measureBand (reader, 64, reader.height);
    }
    else if (id == SpriteIds::faderTracks)
    {
        entry.bands[0] = measureBand (reader, 20, 76);
        entry.bands[1] = measureBand (reader, 76, reader.height);
    }
    else if (id == SpriteIds::box || id == SpriteIds::boxOff)
    {
        entry.contentBox = measureContentBox (reader, entry.bounds);
    }
    return entry;
}

// The reference stays valid for the life of the process, since entries sit in a fixed static array
// and are not evicted.
const SpriteEntry& getSprite (SpriteId id)
{
    if (id < 0 || id >= spriteCount)
    {
        jassertfalse;
        return emptyEntry();
    }

    auto& c = cache();
    auto& entry = c.entries[static_cast<size_t> (id)];
    if (c.attempted[static_cast<size_t> (id)])
        return entry;
    // Set before the lookup, so a missing or undecodable sprite is not tried again at each paint.
    // A resource lookup installed later therefore does not change a sprite already asked for.
    c.attempted[static_cast<size_t> (id)] = true;

    int size = 0;
    const auto* data = lookUpResource (spriteNames[id], size);
    if (data == nullptr || size <= 0)
        return entry;

    // Counts attempts at decoding, failed ones included, but not lookups that found no data.
    ++c.decodes;
    auto image = juce::ImageFileFormat::loadFrom (data, static_cast<size_t> (size));
    if (! image.isValid())
        return entry;
    if (image.getFormat() != juce::Image::ARGB)
        image = image.convertedToFormat (juce::Image::ARGB);
    if (! image.isValid())
        return entry;

    entry = measureSprite (image, id);
    return entry;
}

bool drawSprite (juce::Graphics& g, SpriteId id, juce::Colour tint, int band, float x, float width, float centreY)
{
    const auto& entry = getSprite (id);
    // Written as a negated comparison so that a NaN width is turned away as well.
    if (entry.image.isNull() || ! (width > 0.0f))
        return false;

    auto r = entry.bounds;
    // Any other band number, or a band that was not measured, draws the whole bounds.
    if (band >= 1 && band <= 4)
    {
        const auto& chosen = entry.bands[static_cast<size_t> (band - 1)];
        if (chosen.getWidth() > 0 && chosen.getHeight() > 0)
            r = chosen;
    }

    // The margin is cut short at the image's edges, so the offsets below use the real distance
    // from crop to ink.
    const auto cropLeft = std::max (0, r.getX() - spriteMargin);
    const auto cropTop = std::max (0, r.getY() - spriteMargin);
    const auto cropRight = std::min (entry.image.getWidth(), r.getRight() + spriteMargin);
    const auto cropBottom = std::min (entry.image.getHeight(), r.getBottom() + spriteMargin);
    if (cropRight <= cropLeft || cropBottom <= cropTop || r.getWidth() <= 0)
        return false;

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setColour (tint);

    // Only the horizontal scale follows the width; vertically a source pixel is always half a
    // unit. Ink 200 wide and 20 high with a full margin of 6, drawn at width 100, gives s = 0.5
    // and left = x − 3, so the ink starts at x. The top is centreY − 8, and the ink runs from
    // centreY − 5 to centreY + 5.
    const auto s = width / static_cast<float> (r.getWidth());
    const auto left = x - s * static_cast<float> (r.getX() - cropLeft);
    const auto top = centreY - 0.5f * (0.5f * static_cast<float> (r.getHeight()) + static_cast<float> (r.getY() - cropTop));
    const auto crop = entry.image.getClippedImage ({ cropLeft, cropTop, cropRight - cropLeft, cropBottom - cropTop });

    drawAlphaMask (g, crop, juce::AffineTransform::scale (s, 0.5f).translated (left, top));
    return true;
}

SpriteCacheStats getSpriteCacheStats()
{
    return { cache().decodes };
}
