/*
 * Paints a strip whose right-hand parts sit at fixed distances from the right edge, while the
 * status text takes its width from what those leave. The writer sets the public fields and then
 * asks for a repaint, either of the whole strip or of one of the areas returned here; paint reads
 * the fields afresh and stores nothing. The area methods and paint share constants, so a part that
 * moves has to move in both.
 */
#include "StatusBar.h"

#include "AlphaMask.h"
#include "DevicePixelCache.h"
#include "HouseFonts.h"
#include "HousePalette.h"
#include "IconsAndGrain.h"
#include "TollvaneLookAndFeel.h"

#include <cmath>

namespace
{
    constexpr int ruleSeed = 2003;
    constexpr float maxLoadPercent = 999.0f;
    constexpr float statusFontHeight = 12.5f;
    constexpr float smallFontHeight = 10.0f;
    constexpr int meterHeight = 3;
    constexpr int meterGap = 5;
    constexpr int loadLeft = 154, loadWidth = 64; // from the right edge
    constexpr int meterBlock = 90;                // the separator and the meters, from the right edge
    constexpr int meterInset = 82;
    constexpr int ruleHeight = 3; // the ink rule along the top
    constexpr int ruleReach = 5;  // its strokes and dots stay above this row
    constexpr int textLeft = 32;
}

StatusBar::StatusBar()
{
    // The component takes ownership of this object, so nothing here deletes it.
    setCachedComponentImage (new DevicePixelCache (*this));
}

StatusBar::~StatusBar() = default;

juce::String StatusBar::shownStatusText() const
{
    return chordText.isNotEmpty() ? chordText : tuningText;
}

// NaN and infinity become 0 here, ahead of both the clamp in loadText and the colour thresholds in
// paint.
float StatusBar::shownLoad() const
{
    return std::isfinite (cpuLoad) ? cpuLoad : 0.0f;
}

juce::String StatusBar::loadText() const
{
    return juce::String (juce::jlimit (0.0f, maxLoadPercent, 100.0f * shownLoad()), 1) + "%";
}

// The negated test sends NaN to 0 along with silence and negative levels, before log10 sees them.
// A level of 0.1 is -20 dB, so v is 40 / 60 and the bar is 46 pixels, cut down from 46.7; 1.0 or
// more fills all 70. Levels between 1e-4 and 1e-3 pass the test but lie under -60 dB, where the
// negative v gives 0.
int StatusBar::meterBarWidth (float level)
{
    if (! (level > silentLevel))
        return 0;
    const auto v = (20.0f * std::log10 (level) + 60.0f) / 60.0f;
    return v < 0.0f ? 0 : static_cast<int> (static_cast<float> (meterLength) * std::min (1.0f, v));
}

juce::Rectangle<int> StatusBar::loadArea() const
{
    // Starting at row 5 keeps this area clear of the ink rule, so repainting it alone lets paint
    // skip the rule. In a bar 600 wide it spans x 446 to 510, where the meter area begins.
    return { getWidth() - loadLeft, ruleReach, loadWidth, getHeight() - ruleReach };
}

juce::Rectangle<int> StatusBar::meterArea() const
{
    return { getWidth() - meterBlock, ruleReach, meterBlock, getHeight() - ruleReach };
}

juce::Rectangle<int> StatusBar::textArea() const
{
    return { textLeft, 1, std::max (0, getWidth() - rightBlock), std::max (0, getHeight() - 1) };
}

std::vector<HitAreaSource::Area> StatusBar::hitAreas() const
{
    return { { "text", textArea() }, { "load", loadArea() }, { "meters", meterArea() } };
}

void StatusBar::drawSeparator (juce::Graphics& g, float x) const
{
    const auto h = static_cast<float> (getHeight());
    // The line covers the middle half of the height and fades out towards both ends: in a bar 28
    // high it runs from 7 to 21 and is strongest at 14.
    const auto top = h / 4.0f, bottom = h - h / 4.0f;
    juce::ColourGradient gradient (HousePalette::at (HousePalette::Role::ink, 0x00), x, top, HousePalette::at (HousePalette::Role::ink, 0x00), x, bottom, false);
    gradient.addColour (0.5, HousePalette::at (HousePalette::Role::ink, 0x21));
    g.setGradientFill (gradient);
    g.fillRect (juce::Rectangle<float> (x, top, 1.0f, bottom - top));
}

void StatusBar::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    const auto wf = static_cast<float> (w);

    // The rule and the status text are skipped when only the load figure or the meters repaint.
    if (g.clipRegionIntersects ({ 0, 0, w, ruleReach }))
        drawInkRule (g, HousePalette::at (HousePalette::Role::ink, 0x47).getARGB(), ruleSeed, { 0.0f, 0.0f, wf, static_cast<float> (ruleHeight) },
                     std::max (24.0f, 0.12f * wf));

    if (const auto area = textArea(); g.clipRegionIntersects (area))
    {
        g.setFont (houseFont (statusFontHeight));
        g.setColour (HousePalette::at (HousePalette::Role::ink, 0x8c));
        g.drawFittedText (shownStatusText(), area, juce::Justification::centredLeft, 1, 0.0f);
    }

    const auto& pill = spriteSource (mpeActive ? litPill : unlitPill);
    const auto hasPill = pill.image.isValid();
    if (hasPill)
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.setColour (HousePalette::at (HousePalette::Role::ink, 0xff));
        // The centre of the ink, not of the image, goes to the origin, is halved in scale there
        // and then lands on x = w - 180. That is also the middle of the label's box below, w - 198
        // plus half of 36, so the two offsets belong together.
        const auto centre = pill.bounds.toFloat().getCentre();
        // clang-format off
        drawAlphaMask (g, pill.image, juce::AffineTransform::translation (-centre.x, -centre.y)
                                          .scaled (0.5f)
                                          .translated (static_cast<float> (w - 180), static_cast<float> (h) / 2.0f));
        // clang-format on
    }

    g.setColour (mpeActive ? HousePalette::at (HousePalette::Role::light, 0xff) : HousePalette::at (HousePalette::Role::ink, 0x47));
    g.setFont (houseFont (smallFontHeight).withExtraKerningFactor (houseLetterSpacing));
    g.drawText ("mpe", w - 198, 0, 36, h, hasPill ? juce::Justification::centred : juce::Justification::centredRight, false);

    const auto load = shownLoad();
    // Tested from the highest threshold down: 0.75 takes the high-load colour, 1.0 and above take
    // red.
    g.setColour (load >= 1.0f ? HousePalette::colourOf (HousePalette::Role::red) : load >= 0.7f ? HousePalette::colourOf (HousePalette::Role::loadHigh)
                                                                                                : HousePalette::at (HousePalette::Role::ink, 0x47));
    g.setFont (houseFont (smallFontHeight));
    g.drawText (loadText(), w - loadLeft, 0, loadWidth, h, juce::Justification::centredRight, true);

    drawSeparator (g, static_cast<float> (w - 202));
    drawSeparator (g, static_cast<float> (w - meterBlock));

    const auto meterX = w - meterInset;
    // The pair of bars is 8 rows high, the step of 5 plus the second bar's 3, so this centres it:
    // a height of 28 gives rows 10 to 12 and 15 to 17.
    const auto y0 = (h - 8) / 2;
    g.setColour (HousePalette::at (HousePalette::Role::ink, 0x21));
    g.fillRect (meterX, y0, meterLength, meterHeight);
    g.fillRect (meterX, y0 + meterGap, meterLength, meterHeight);

    // Drawn over the faint full-length track. Above 0.89, about -1 dB, the whole bar turns red and
    // not just its end.
    const auto bar = [&] (float level, int y) {
        const auto width = meterBarWidth (level);
        if (width <= 0)
            return;
        g.setColour (HousePalette::colourOf (level > redLevel ? HousePalette::Role::red : HousePalette::Role::meterLevel));
        g.fillRect (meterX, y, width, meterHeight);
    };
    bar (levelLeft, y0);
    bar (levelRight, y0 + meterGap);
}
