/*
 * Shares the bar's width between the wordmark, a centred strip and the master output, and paints
 * the wordmark and the bottom rule itself. wordmarkPartWidth() measures the left part from the
 * sprite or, without a usable one, from the fallback text; paintWordmark() makes the same test, so
 * layout and drawing agree on the form shown. The resampled wordmark is kept between repaints.
 */
#include "ui/editor/V2TopStrip.h"

#include "ui/foundation/AlphaMask.h"
#include "ui/foundation/HouseFonts.h"
#include "ui/foundation/HousePalette.h"
#include "ui/foundation/IconsAndGrain.h"
#include "ui/foundation/SpriteCache.h"

#include <cmath>

namespace
{
    // The strip's geometry in design units.
    constexpr SpriteId wordmarkSprite = 21;
    constexpr float wordmarkHeight = 58.0f; // the wordmark's opaque part
    constexpr int margin = 32;              // left of the wordmark, right of the master output
    constexpr int wordmarkMargins = 2 * margin;
    constexpr int masterOutWidth = 200;

    // Without the wordmark sprite: the name in the bold serif with the byline under it.
    constexpr float wordmarkFontHeight = 34.0f;
    constexpr float bylineFontHeight = 10.0f;
    constexpr int bylineGap = 4;
    const char* const wordmarkText = "velmo";
    const char* const bylineText = "by tollvane";
    constexpr juce::uint8 bylineAlpha = 0x8c;

    // The rule along the bottom.
    constexpr SpriteId ruleSprite = 0;
    constexpr float ruleCentreAboveBottom = 1.5f;
    constexpr int ruleFallbackHeight = 3;
    constexpr int ruleFallbackSeed = 2101;
    constexpr juce::uint8 ruleFallbackAlpha = 0x47;
    constexpr float ruleFadeShare = 0.12f;
    constexpr float minRuleFade = 24.0f;
}

V2TopStrip::V2TopStrip (juce::AudioProcessorValueTreeState& tree, PresetManager& presets, juce::UndoManager* undo)
    : momentStrip (presets), masterOut (tree, undo)
{
    momentStrip.setName ("momentStrip");
    masterOut.setName ("masterOut");
    wordmarkFont = serifBoldFont (wordmarkFontHeight);
    bylineFont = houseFont (bylineFontHeight);
    // Needs wordmarkFont set first. Rounded up so that the text fits; the byline is later centred
    // within this same width.
    fallbackWordmarkWidth = static_cast<int> (std::ceil (wordmarkFont.getStringWidthFloat (wordmarkText)));

    addAndMakeVisible (momentStrip);
    addAndMakeVisible (masterOut);
}

V2TopStrip::~V2TopStrip() = default;

int V2TopStrip::wordmarkPartWidth() const
{
    // The opaque bounds are scaled to the fixed height, keeping their proportions: bounds of 300 x
    // 100 give 300 * 58 / 100 = 174, and the margins make it 238.
    const auto& sprite = getSprite (wordmarkSprite);
    const auto b = sprite.bounds;
    const auto width = sprite.image.isValid() && b.getHeight() > 0
                           ? juce::roundToInt (static_cast<float> (b.getWidth()) * wordmarkHeight / static_cast<float> (b.getHeight()))
                           : fallbackWordmarkWidth;
    return width + wordmarkMargins;
}

void V2TopStrip::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    // Each part is capped by what the earlier ones left, so a narrow bar shrinks the master output
    // first, then the gap, and no width turns negative.
    const auto lw = std::min (w, wordmarkPartWidth());
    const auto gap = std::min (w - lw, margin);
    const auto mw = std::min (w - lw - gap, masterOutWidth);
    masterOut.setBounds (w - gap - mw, 0, mw, h);

    const auto c = w / 2;
    // The strip stays centred on the whole bar, so the tighter side decides. With w = 1000 and lw
    // = 238 the right side has 268 free and the left 262: hw is 262 and the strip spans 238 to
    // 762.
    const auto hw = std::max (0, std::min (w - gap - mw - c, c - lw));
    momentStrip.setBounds (c - hw, 0, 2 * hw, h);
}

void V2TopStrip::paint (juce::Graphics& g)
{
    paintWordmark (g);

    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    // The ink rule is drawn only when the sprite could not be. Its last argument is 12% of the
    // width but at least 24: 120 for a width of 1000, 24 rather than 18 for 150.
    if (! drawSprite (g, ruleSprite, HousePalette::colourOf (HousePalette::Role::light), 0, static_cast<float> (margin),
                      w - static_cast<float> (wordmarkMargins), h - ruleCentreAboveBottom))
        drawInkRule (g, HousePalette::at (HousePalette::Role::ink, ruleFallbackAlpha).getARGB(), ruleFallbackSeed,
                     { 0.0f, h - static_cast<float> (ruleFallbackHeight), w, static_cast<float> (ruleFallbackHeight) },
                     std::max (ruleFadeShare * w, minRuleFade));
}

void V2TopStrip::paintWordmark (juce::Graphics& g)
{
    const auto& sprite = getSprite (wordmarkSprite);
    const auto h = static_cast<float> (getHeight());

    if (sprite.image.isValid() && sprite.bounds.getHeight() > 0)
    {
        const auto b = sprite.bounds.toFloat();
        const auto s = wordmarkHeight / b.getHeight();
        const auto iw = static_cast<float> (sprite.image.getWidth());
        const auto ih = static_cast<float> (sprite.image.getHeight());
        const auto k = g.getInternalContext().getPhysicalPixelScaleFactor();
        // The target size is in physical pixels: an image 600 wide at s = 0.58 and k = 2 needs
        // 696. The minimum of 1 keeps a tiny scale from asking for an empty image.
        const auto cw = std::max (1, juce::roundToInt (iw * s * k));
        const auto ch = std::max (1, juce::roundToInt (ih * s * k));

        // Resampled once per pixel size, so that a repaint only copies it.
        if (wordmarkCache.isNull() || wordmarkCache.getWidth() != cw || wordmarkCache.getHeight() != ch)
            wordmarkCache = downscaleByHalving (sprite.image, cw, ch);
        if (wordmarkCache.isNull())
            return;

        // The scale is worked back from the cache's real size, so rounding to whole pixels does
        // not change the wordmark's size in design units. The offset puts the opaque part, not the
        // image's edge, at the margin and centres it vertically.
        const auto transform = juce::AffineTransform::scale (iw * s / static_cast<float> (wordmarkCache.getWidth()),
                                                             ih * s / static_cast<float> (wordmarkCache.getHeight()))
                                   .translated (std::floor (static_cast<float> (margin) - b.getX() * s),
                                                std::floor (h / 2.0f - (b.getY() + b.getHeight() / 2.0f) * s));
        g.setColour (HousePalette::colourOf (HousePalette::Role::light));
        drawAlphaMask (g, wordmarkCache, transform);
        return;
    }

    const auto a = wordmarkFont.getAscent();
    const auto hb = bylineFont.getHeight();
    // Ascent and byline height are centred as one block: h = 80, a = 30 and hb = 10 give (80 - 40)
    // / 2 + 30 = 50.
    const auto baseline = juce::roundToInt ((h - (a + hb)) / 2.0f + a);
    g.setFont (wordmarkFont);
    g.setColour (HousePalette::colourOf (HousePalette::Role::light));
    g.drawSingleLineText (wordmarkText, margin, baseline);
    g.setFont (bylineFont);
    g.setColour (HousePalette::at (HousePalette::Role::ink, bylineAlpha));
    g.drawText (bylineText, juce::Rectangle<int> (margin, baseline + bylineGap, fallbackWordmarkWidth, juce::roundToInt (hb)),
                juce::Justification::centredTop, false);
}
