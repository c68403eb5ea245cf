/*
 * Draws a piano picture and, in the fixed picture area, a marker for each microphone. Parameter
 * callbacks store normalised values and elect a dominant mic; animators then fade glow and
 * highlight and request the repaints. resized() derives the rectangles and renders the glyph
 * images from them, so it has to run before painting shows anything useful. paint() rebuilds a
 * cache of the picture at device resolution when its size changes, together with a coarse mask
 * from which dissolve() makes each frame of the reveal. Where a sprite, mask or glyph is
 * unavailable, simpler drawing takes its place, down to a piano made of lines.
 */
#include "ui/editor/MicBlendComponent.h"

#include "ui/foundation/AlphaMask.h"
#include "ui/foundation/HousePalette.h"
#include "ui/foundation/InkDrawing.h"
#include "ui/foundation/ResourceLookup.h"
#include "ui/foundation/RevealProgress.h"
#include "ui/foundation/SpriteCache.h"
#include "ui/foundation/ValueTexts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    using HousePalette::colourOf;
    using HousePalette::Role;

    constexpr SpriteId pianoSprite = 20;
    constexpr SpriteId floorSprite = 2;
    constexpr const char* pianoFromAboveResource = "pianotopdown_png";

    // The sheet is drawn for a frame of twice the face's 560 × 236 picture area.
    constexpr float sheetFrameWidth = 1120.0f;
    constexpr float sheetFrameHeight = 472.0f;
    constexpr float glyphDesignHeight = 236.0f; // the frame height at which glyph offsets are design units
    // At or below this scale makeGlyphs() leaves the images invalid, and paint() falls back to the
    // dots.
    constexpr float minGlyphScale = 0.01f;
    // Lowest alpha (of 255) that counts as content when the picture's visible bounds are measured;
    // fainter pixels don't affect how it is centred.
    constexpr int contentAlpha = 9;
    constexpr int maskInkAlpha = 5;
    // One mask byte covers 4 × 4 cache pixels. buildRevealMask() writes the cell's centre as + 2,
    // half of this, so the two change together.
    constexpr int maskCell = 4;
    // In cache pixels: the largest gap between neighbouring samples on a stroke.
    constexpr float maxSampleSpacing = 8.0f;
    constexpr int glyphOversampling = 2; // glyph images hold two pixels per unit

    // The reveal.
    constexpr float pictureStart = 0.04f;
    // The picture's own progress is (p - 0.04) / 0.81, so it is complete at p = 0.85.
    constexpr float pictureSpan = 0.81f;
    // A mask value m starts to show when revealSlope * r passes maskSlope * m and is full
    // revealEdge later. The values fit together: 250 * 0.004 = 1, and the slope 1.035 is 1 plus
    // the edge 0.035, so the last inked cells are just full at r = 1.
    constexpr float maskSlope = 0.004f;
    constexpr float revealSlope = 1.035f;
    constexpr float revealEdge = 0.035f;
    // Shifts a cell's arc position by up to 0.02, or 5 mask steps, which makes the moving edge
    // ragged.
    constexpr float maskNoise = 0.02f;
    // The mask value of the end of the last stroke. Staying below 255 keeps inked cells distinct
    // from those without ink.
    constexpr float maskTop = 250.0f;
    constexpr int glyphRevealOrder = 46;
    constexpr float dimmedFade = 0.45f;
    constexpr float dimmedDotLayer = 0.225f;

    // Ink accents of the sprite picture.
    constexpr float circlesStart = 0.76f, floorStart = 0.88f, accentSpan = 0.12f;
    constexpr float circleAlpha = 0.65f;
    // A fraction of pictureRect's height, unlike the centres below, which are in picture pixels.
    constexpr float circleRadius = 0.021f;
    constexpr InkStrokeStyle circleStyle { 1.1f, 1.0f, true, true, 1.0f, false };
    struct InkCircle
    {
        int seed;
        float x, y, from, to; // centre in picture pixels; angles in radians
    };
    // The sweeps are deliberately unequal to a full turn of 6.283: the first covers 6.203 radians
    // and leaves a small gap, the second covers 6.324 and overlaps its start.
    constexpr InkCircle inkCircles[] = { { 7301, 167.0f, 434.0f, 3.9945676f, 10.197763f },
                                         { 7302, 996.0f, 433.0f, 3.9962561f, 10.320657f } };
    // Fractions of pictureRect; the length is relative to its width, so the line ends at 0.06 +
    // 0.89 = 0.95 of it.
    constexpr float floorX = 0.06f, floorY = 0.948f, floorLength = 0.89f;
    constexpr int floorSeed = 7303;
    constexpr InkStrokeStyle floorStyle { 1.0f, 1.0f, true, true, 1.0f, false };
    // Alpha out of 255 for the stroke drawn when the floor sprite can't be.
    constexpr int floorFallbackAlpha = 33;

    // The glyphs: centres as fractions of the frame (the room glyph stands right of it), boxes
    // around the centres in design units.
    constexpr float glyphX[] = { 0.037f, 0.486f, 1.059f };
    constexpr float glyphY[] = { 0.271f, 0.042f, 0.428f };
    // Each box is x, y, width and height. It becomes the glyph's image, so a stroke reaching
    // outside is cut off: the second box spans y from -32 to 14, and its highest stroke ends at
    // -29.5.
    constexpr float glyphBox[][4] = { { -20.0f, -16.0f, 40.0f, 32.0f }, { -12.0f, -32.0f, 26.0f, 46.0f }, { -14.0f, -17.0f, 28.0f, 40.0f } };

    // Ink styles A … E: width in design units and ink strength.
    constexpr float styleWidth[] = { 1.5f, 2.025f, 0.9f, 1.0f, 1.0f };
    constexpr float styleValue[] = { 1.0f, 1.0f, 0.7f, 0.55f, 0.4f };
    // The values index styleWidth and styleValue, so the order here must match both tables.
    enum Style
    {
        A,
        B,
        C,
        D,
        E
    };
    enum Shape
    {
        line,
        arc,
        box
    };
    // line: (x1, y1) to (x2, y2); arc: centre (x1, y1), radius x2, from y2 to `to`; box: corner (x1, y1), size (x2, y2).
    struct GlyphStroke
    {
        // glyph selects the entry in glyphX, glyphY and glyphBox. Coordinates are design units
        // from that glyph's centre, and angles are radians, which don't scale.
        int glyph, seed;
        Shape shape;
        float x1, y1, x2, y2, to;
        Style style;
    };
    // Strokes of one glyph are drawn in table order, later ones over earlier ones.
    constexpr GlyphStroke glyphStrokes[] = {
        { 0, 4101, line, -11.0247f, -5.60858f, 7.08834f, 10.1368f, 0.0f, A },
        { 0, 4102, line, 7.08834f, 10.1368f, 11.0247f, 5.60858f, 0.0f, B },
        { 0, 4103, line, 11.0247f, 5.60858f, -7.08834f, -10.1368f, 0.0f, A },
        { 0, 4104, line, -7.08834f, -10.1368f, -11.0247f, -5.60858f, 0.0f, A },
        { 0, 4110, line, 6.18269f, 9.34957f, 10.119f, 4.82131f, 0.0f, C },
        { 0, 4111, line, 4.64308f, 8.01121f, 8.57943f, 3.48295f, 0.0f, C },
        { 0, 4112, line, 3.10347f, 6.67284f, 7.03982f, 2.14459f, 0.0f, C },
        { 0, 4120, arc, -12.2565f, -10.4727f, 3.4f, 0.47123894f, 4.2411504f, D },
        { 1, 4172, box, -3.25f, -9.5f, 6.5f, 19.0f, 0.0f, A },
        { 1, 4173, line, -3.25f, 9.5f, 3.25f, 9.5f, 0.0f, B },
        { 1, 4181, line, -2.65f, 7.3f, 2.65f, 7.3f, 0.0f, C },
        { 1, 4182, line, -2.65f, 5.1f, 2.65f, 5.1f, 0.0f, C },
        { 1, 4183, line, -2.65f, 2.9f, 2.65f, 2.9f, 0.0f, C },
        { 1, 4191, arc, 0.0f, -11.5f, 2.0f, 4.6035781f, 10.748429f, D },
        { 1, 4192, line, 0.0f, -13.5f, 0.4f, -29.5f, 0.0f, E },
        { 1, 4193, arc, 2.6f, -11.9f, 2.4f, 3.4557521f, 6.5973444f, D },
        { 2, 4243, box, -8.5f, -12.5f, 17.0f, 25.0f, 0.0f, A },
        { 2, 4244, line, -8.5f, -12.5f, -8.5f, 12.5f, 0.0f, B },
        { 2, 4252, line, -5.5f, -9.1f, 5.5f, -9.1f, 0.0f, C },
        { 2, 4253, line, -5.5f, -5.5f, 5.5f, -5.5f, 0.0f, C },
        { 2, 4254, line, -5.5f, -1.9f, 5.5f, -1.9f, 0.0f, C },
        { 2, 4257, line, -7.7f, 4.5f, 7.7f, 4.5f, 0.0f, A },
        { 2, 4258, line, 0.0f, 12.5f, -0.3f, 15.7f, 0.0f, D },
        { 2, 4262, arc, 1.4f, 17.1f, 2.6f, 3.926991f, 7.3827424f, D },
    };

    // Glow, brightness and the dot fallback.
    constexpr float glowAlpha = 0.3f;
    constexpr float glowRadius = 14.0f;
    // Brightness lost per dB below the loudest mic: 10 dB below gives 1 - 0.38 = 0.62, and
    // minBrightness is reached about 20.5 dB below.
    constexpr float brightnessPerDecibel = 0.038f;
    constexpr float minBrightness = 0.22f;
    constexpr float dominanceLead = 1.5f; // dB
    // Side of the square repainted around a marker. It has to cover the glow, 28 across, and the
    // highlight ring, 16 across plus its line; otherwise their edges would stay on screen.
    constexpr float micArea = 30.0f;
    // Dot centres as fractions of dotFrame(), not of the whole component.
    constexpr float dotX[] = { 0.075f, 0.61f, 0.985f };
    constexpr float dotY[] = { 0.56f, 0.325f, 0.48f };
    constexpr float dotSize = 5.0f;
    constexpr int quietDotAlpha = 140;
    constexpr float ringThickness = 1.2f;
    constexpr float ringRadius = 8.0f;

    // The vector piano's proportions.
    constexpr float vectorAspect = 1.25f;
    // The keyboard's part of the drawing's height; the case takes the rest.
    constexpr float keyboardShare = 0.18f;
    constexpr int stringCount = 9;
    constexpr int keyCount = 14;
    constexpr float dimmedVectorLayer = 0.45f;

    // The picture's pixels with alpha of at least `threshold`, as fractions of its size; empty when none.
    juce::Rectangle<float> opaqueFraction (const juce::Image& source, int threshold)
    {
        // The loop reads pixels as PixelARGB, so an image loaded in another format has to be
        // converted first.
        const auto image = source.convertedToFormat (juce::Image::ARGB);
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        // The edges start inverted, so the first matching pixel sets all four, and right stays -1
        // when none matches.
        int left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y))->getAlpha() >= threshold)
                {
                    left = std::min (left, x);
                    right = std::max (right, x);
                    top = std::min (top, y);
                    bottom = std::max (bottom, y);
                }
        if (right < 0)
            return {};
        const auto w = static_cast<float> (image.getWidth());
        const auto h = static_cast<float> (image.getHeight());
        // right and bottom are inclusive, hence the + 1: columns 10 to 19 of a 100 pixel image
        // give x = 0.1 and width = 0.1.
        return { static_cast<float> (left) / w, static_cast<float> (top) / h, static_cast<float> (right - left + 1) / w,
                 static_cast<float> (bottom - top + 1) / h };
    }

    // Rounds position and size separately, so the right edge can differ from the rounded one: x =
    // 10.4 and width = 20.4 give 10 and 20, an edge at 30 instead of 31. A width under half a unit
    // becomes 0, which getPictureArea() takes as no rectangle.
    juce::Rectangle<int> roundedRect (juce::Rectangle<float> r)
    {
        return { juce::roundToInt (r.getX()), juce::roundToInt (r.getY()), juce::roundToInt (r.getWidth()), juce::roundToInt (r.getHeight()) };
    }

    // The small noise of the mask, constant over blocks of 3 × 3 cells (wrapping 32-bit arithmetic).
    float cellNoise (int gx, int gy)
    {
        // The three odd multipliers of a common 32-bit integer hash.
        constexpr std::uint32_t columnPrime = 374761393u, rowPrime = 668265263u, mixPrime = 1274126177u;
        // Unsigned arithmetic makes the overflow of these products well defined, so the pattern is
        // the same on each build of the mask.
        auto h = static_cast<std::uint32_t> (gx / 3) * columnPrime + static_cast<std::uint32_t> (gy / 3) * rowPrime;
        h ^= h >> 13;
        h *= mixPrime;
        // Folds the upper half into the lower, leaving 0 … 65535; the next line maps that to -1 …
        // 1.
        const auto v = (h & 0xffffu) ^ (h >> 16);
        return static_cast<float> (v) / 65535.0f * 2.0f - 1.0f;
    }
}

// Points are fractions of pictureRect. The order of strokes and of points within them is the order
// of the reveal, because buildRevealMask() adds up their lengths from the first to the last;
// reordering the list changes which part of the piano appears first.
const std::vector<MicBlendComponent::Polyline>& MicBlendComponent::revealOutline()
{
    // The piano sheet (tools/artgen) is drawn along these strokes.
    static const std::vector<Polyline> outline {
        // clang-format off
        { { 0.115f, 0.487f }, { 0.35f, 0.478f }, { 0.7f, 0.472f }, { 0.955f, 0.47f }, { 0.985f, 0.492f }, { 0.988f, 0.56f }, { 0.982f, 0.638f }, { 0.66f, 0.65f }, { 0.3f, 0.657f }, { 0.118f, 0.655f }, { 0.114f, 0.56f }, { 0.116f, 0.487f } },
        { { 0.022f, 0.548f }, { 0.115f, 0.542f } },
        { { 0.022f, 0.548f }, { 0.021f, 0.618f } },
        { { 0.021f, 0.618f }, { 0.117f, 0.622f } },
        { { 0.024f, 0.578f }, { 0.114f, 0.574f } },
        { { 0.165f, 0.478f }, { 0.5f, 0.3f }, { 0.8f, 0.155f }, { 0.925f, 0.098f } },
        { { 0.182f, 0.464f }, { 0.51f, 0.29f }, { 0.79f, 0.153f }, { 0.91f, 0.11f } },
        { { 0.91f, 0.11f }, { 0.9255f, 0.0985f } },
        { { 0.565f, 0.472f }, { 0.655f, 0.252f } },
        { { 0.148f, 0.658f }, { 0.137f, 0.9f } },
        { { 0.174f, 0.659f }, { 0.166f, 0.901f } },
        { { 0.864f, 0.643f }, { 0.874f, 0.9f } },
        { { 0.896f, 0.641f }, { 0.902f, 0.9f } },
        { { 0.318f, 0.657f }, { 0.327f, 0.795f } },
        { { 0.36f, 0.657f }, { 0.349f, 0.795f } },
        { { 0.312f, 0.797f }, { 0.356f, 0.797f } },
        { { 0.322f, 0.797f }, { 0.322f, 0.826f } },
        { { 0.334f, 0.797f }, { 0.334f, 0.828f } },
        { { 0.346f, 0.797f }, { 0.346f, 0.826f } },
    };
    return outline;
}

//==============================================================================
MicBlendComponent::MicBlendComponent (juce::AudioProcessorValueTreeState& tree) : parameters (tree)
{
    // The component is display only: mouse events pass to whatever lies behind it, and the
    // highlight is set through setHighlightedMic().
    setInterceptsMouseClicks (false, false);

    for (int k = 0; k < MicTables::count; ++k)
    {
        auto& m = mics[static_cast<size_t> (k)];
        // A mic without a parameter keeps a null param and is left out of the election, the
        // loudest level and the painting.
        if (auto* p = parameters.getParameter (MicTables::parameterIds[k]))
        {
            m.param = p;
            // The attachment calls back on the message thread with the value in the parameter's
            // own units. The lambda uses mic.param unchecked, so param is set before the
            // attachment exists.
            m.attachment = std::make_unique<juce::ParameterAttachment> (
                *p,
                [this, k] (float x) {
                    auto& mic = mics[static_cast<size_t> (k)];
                    // Values are kept normalised, 0 … 1; decibelsOf() converts them back.
                    const auto v = mic.param->convertTo0to1 (x);
                    // A repeated value ends here, without an election or a repaint.
                    if (floatsApproximatelyEqual (v, mic.value))
                        return;
                    mic.value = v;
                    updateDominantMic();
                    // Glyph brightness is relative to the loudest mic, so one moved fader can
                    // change how the others look, and all markers are repainted. Dots depend on
                    // dominance instead, whose animator repaints them.
                    if (useFixedPictureArea && hasGlyph (k))
                        for (int j = 0; j < MicTables::count; ++j)
                            repaint (micDotBounds (j).getIntersection (getLocalBounds()));
                },
                nullptr);
            // Runs the lambda with the current value. Mics later in the loop have no param yet, so
            // elections during construction see only those set up so far.
            m.attachment->sendInitialUpdate();
        }
        // Shared by both animators of this mic, so a running fade repaints just its own marker.
        const auto repaintThis = [this, k] {
            if (useFixedPictureArea)
                repaintMic (k);
        };
        m.dominance.onChange = repaintThis;
        m.highlight.onChange = repaintThis;
    }

    // Needed although the lambda elects too: an initial value equal to the stored one returns
    // before that.
    updateDominantMic();
    loadPicture();
}

// The animators' callbacks hold a pointer to this component, so their timers are stopped before
// the members are destroyed.
MicBlendComponent::~MicBlendComponent()
{
    for (auto& m : mics)
    {
        m.dominance.stopTimer();
        m.highlight.stopTimer();
    }
}

// Prefers the sprite and falls back to the picture from above; with neither, picture stays invalid
// and paint() draws the vector piano. pictureIsSprite later decides the layout, the mask and the
// ink accents.
void MicBlendComponent::loadPicture()
{
    if (const auto& sprite = getSprite (pianoSprite); sprite.image.isValid())
    {
        picture = sprite.image;
        pictureIsSprite = true;
    }
    else
    {
        picture = loadResourceImage (pianoFromAboveResource);
    }

    if (! picture.isValid())
        return;
    if (picture.getHeight() > 0)
        aspect = static_cast<float> (picture.getWidth()) / static_cast<float> (picture.getHeight());
    // Measured once, as fractions of the image, so it holds at whatever size the picture is drawn.
    contentBounds = opaqueFraction (picture, contentAlpha);
}

void MicBlendComponent::repaintMic (int index)
{
    repaint (micDotBounds (index).getIntersection (getLocalBounds()));
}

//==============================================================================
float MicBlendComponent::decibelsOf (int index) const
{
    const auto& m = mics[static_cast<size_t> (index)];
    // Without a parameter the result is a plain 0; brightnessOf() and loudestDecibels() are used
    // here for mics that have one.
    return m.param != nullptr ? m.param->convertFrom0to1 (m.value) : 0.0f;
}

float MicBlendComponent::loudestDecibels() const
{
    // Stays minus infinity when no mic has a parameter. paintGlyphs() skips such mics, so
    // brightnessOf() isn't asked for a level then.
    auto loudest = -std::numeric_limits<float>::infinity();
    for (int k = 0; k < MicTables::count; ++k)
        if (mics[static_cast<size_t> (k)].param != nullptr)
            loudest = std::max (loudest, decibelsOf (k));
    return loudest;
}

float MicBlendComponent::brightnessOf (int index) const
{
    if (dimmed)
        return minBrightness;
    // Relative, not absolute: with the loudest mic at -3 dB, one at -13 dB gets 0.62, while mics
    // that are all equally quiet are all fully bright.
    return juce::jlimit (minBrightness, 1.0f, 1.0f + brightnessPerDecibel * (decibelsOf (index) - loudestDecibels()));
}

// One pass finds the two highest values; the highest mic dominates only with a clear lead in dB,
// otherwise none does (-1). The result drives the glow animations and the colour of the dots.
void MicBlendComponent::updateDominantMic()
{
    // The values start at -1, below the normalised range, so a mic at 0 can still be elected.
    int best = -1, second = -1;
    float bestValue = -1.0f, secondValue = -1.0f;
    for (int k = 0; k < MicTables::count; ++k)
    {
        const auto& m = mics[static_cast<size_t> (k)];
        if (m.param == nullptr)
            continue;
        // Strictly greater: of two equal values the earlier is best and the later second. Their
        // lead is then 0 and neither dominates.
        if (m.value > bestValue)
        {
            // The previous leader becomes the runner-up; without this, rising values such as 0.2,
            // 0.5, 0.6 would lose the 0.5.
            second = best;
            secondValue = bestValue;
            best = k;
            bestValue = m.value;
        }
        else if (m.value > secondValue)
        {
            second = k;
            secondValue = m.value;
        }
    }

    auto dominant = best;
    if (best >= 0 && second >= 0)
    {
        // Both values are converted with the best mic's range, which presumes that the mics share
        // one. At -2 dB against -3 dB the lead is 1 dB, below 1.5, so no mic dominates. A single
        // mic needs no lead.
        const auto& range = *mics[static_cast<size_t> (best)].param;
        if (range.convertFrom0to1 (bestValue) - range.convertFrom0to1 (secondValue) < dominanceLead)
            dominant = -1;
    }
    if (dimmed)
        dominant = -1;

    // An unchanged result must not restart the fades.
    if (dominant == dominantMic)
        return;
    dominantMic = dominant;
    for (int k = 0; k < MicTables::count; ++k)
        mics[static_cast<size_t> (k)].dominance.animateTo (k == dominant ? 1.0f : 0.0f);
}

// An index that matches no mic, such as -1, clears the highlight. Repeating the current index
// returns early even with `immediately` set, so a fade under way runs on.
void MicBlendComponent::setHighlightedMic (int index, bool immediately)
{
    if (index == highlightedMic)
        return;
    highlightedMic = index;
    for (int k = 0; k < MicTables::count; ++k)
    {
        auto& animator = mics[static_cast<size_t> (k)].highlight;
        const auto target = k == index ? 1.0f : 0.0f;
        if (immediately)
            animator.snapTo (target);
        else
            animator.animateTo (target);
    }
}

//==============================================================================
juce::Rectangle<int> MicBlendComponent::getPictureArea() const
{
    // The sprite reports its whole frame. Other pictures report their visible content, then the
    // picture's rectangle, and the component's bounds when both round to nothing.
    if (useFixedPictureArea && pictureIsSprite && ! fixedPictureArea.isEmpty())
        return fixedPictureArea;
    if (const auto r = roundedRect (contentRect); r.getWidth() > 0 && r.getHeight() > 0)
        return r;
    if (const auto r = roundedRect (pictureRect); r.getWidth() > 0 && r.getHeight() > 0)
        return r;
    return getLocalBounds();
}

// The area that has to be repainted when a marker changes. It must follow the same centres as
// paintGlyphs() and paintDots(), or parts of a glow or ring would be left behind.
juce::Rectangle<int> MicBlendComponent::micDotBounds (int index) const
{
    const auto k = static_cast<size_t> (index);
    const auto square = [] (juce::Point<float> centre) {
        return juce::Rectangle<float> (micArea, micArea).withCentre (centre);
    };
    if (glyphs[k].isValid())
    {
        // Either part can be the larger: at scale 1 the first glyph's box is 40 × 32 and exceeds
        // the 30 unit square, at scale 0.5 it is 20 × 16 and the square covers the glow around it.
        auto r = square (glyphCentres[k]);
        if (! glyphBounds[k].isEmpty())
            r = r.getUnion (glyphBounds[k].toFloat());
        // Rounds outwards, so partly covered pixels at the edge are included.
        return r.getSmallestIntegerContainer();
    }

    return square (dotFrame().getRelativePoint (dotX[k], dotY[k])).getSmallestIntegerContainer();
}

juce::Rectangle<float> MicBlendComponent::dotFrame() const
{
    const auto positive = [] (juce::Rectangle<float> r) { return r.getWidth() > 0.0f && r.getHeight() > 0.0f; };
    // The sprite's dots are placed in the whole frame; for other pictures they follow the visible
    // content, so transparent margins don't shift them.
    if (useFixedPictureArea && pictureIsSprite && ! fixedPictureArea.isEmpty())
        return pictureRect;
    if (positive (contentRect))
        return contentRect;
    return pictureRect;
}

// Chooses one of three layouts: the sprite in its fixed frame, another picture fitted to its
// bounds, or room for the vector piano. The glyphs come last because they are placed in the
// finished pictureRect.
void MicBlendComponent::resized()
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    // The margins are taken off with a floor of 0, since a tiny component would otherwise get
    // negative sizes.
    area = { 2.0f, 1.0f, std::max (w - 4.0f, 0.0f), std::max (h - 2.0f, 0.0f) };
    // In the face, every picture keeps to its fixed frame, clear of the faders under it.
    const auto framed = useFixedPictureArea && ! fixedPictureArea.isEmpty();

    if (picture.isValid() && framed && pictureIsSprite)
    {
        pictureRect = fixedPictureArea.toFloat();
        // The smaller ratio keeps the whole sheet frame inside: a 560 × 236 area gives min (0.5,
        // 0.5) = 0.5.
        const auto s = std::min (pictureRect.getWidth() / sheetFrameWidth, pictureRect.getHeight() / sheetFrameHeight);
        const auto iw = static_cast<float> (picture.getWidth());
        const auto ih = static_cast<float> (picture.getHeight());
        // The centre of the visible content, in image pixels. Moving it to the frame's centre, not
        // the image's own centre, keeps uneven transparent margins from pushing the drawing aside.
        const auto c = juce::Point<float> (contentBounds.getCentreX() * iw, contentBounds.getCentreY() * ih);
        const auto t = pictureRect.getCentre() - c * s;
        // The whole image, margins included, so it can reach beyond pictureRect.
        imageRect = { t.x, t.y, iw * s, ih * s };
        contentRect = juce::Rectangle<float> (contentBounds.getX() * iw * s, contentBounds.getY() * ih * s, contentBounds.getWidth() * iw * s,
                                              contentBounds.getHeight() * ih * s)
                      + t;
    }
    else if (picture.isValid())
    {
        // The picture from above is centred in the frame.
        const auto bounds = framed ? fixedPictureArea.toFloat() : area;
        const auto aw = bounds.getWidth();
        const auto ah = bounds.getHeight();
        // Fits the picture without distortion. With aspect 2 in 300 × 200, the full height would
        // need a width of 400, so the width limits it: 300 × 150.
        const auto size = ah * aspect > aw ? juce::Point<float> (aw, aw / aspect) : juce::Point<float> (ah * aspect, ah);
        pictureRect = framed ? juce::Rectangle<float> (size.x, size.y).withCentre (bounds.getCentre())
                             : juce::Rectangle<float> (bounds.getX(), bounds.getY(), size.x, size.y);
        // An empty imageRect makes drawRect() use pictureRect.
        imageRect = {};
        contentRect = contentBounds.isEmpty() ? juce::Rectangle<float>()
                                              : juce::Rectangle<float> (pictureRect.getX() + contentBounds.getX() * pictureRect.getWidth(),
                                                                        pictureRect.getY() + contentBounds.getY() * pictureRect.getHeight(),
                                                                        contentBounds.getWidth() * pictureRect.getWidth(),
                                                                        contentBounds.getHeight() * pictureRect.getHeight());
    }
    else
    {
        area = framed ? fixedPictureArea.toFloat() : juce::Rectangle<float> (8.0f, 4.0f, std::max (w - 16.0f, 0.0f), std::max (h - 8.0f, 0.0f));
        // With pictureRect empty, makeGlyphs() makes nothing and paintDots() returns early.
        pictureRect = {};
        imageRect = {};
    }

    // Glyph images depend on the frame's size and their centres on its position, so an unchanged
    // rectangle needs no new rendering. When there are no glyphs yet, it is tried again.
    if (glyphs[0].isValid() && pictureRect == lastPictureRect)
        return;
    lastPictureRect = pictureRect;
    makeGlyphs();
}

void MicBlendComponent::makeGlyphs()
{
    // Cleared before the checks, so an early return leaves no glyph of the former size and paint()
    // turns to the dots.
    for (auto& glyph : glyphs)
        glyph = {};
    // Component units per design unit: a frame 472 high gives 2.
    const auto s = pictureRect.getHeight() / glyphDesignHeight;
    if (! useFixedPictureArea || pictureRect.getWidth() <= 0.0f || pictureRect.getHeight() <= 0.0f || s <= minGlyphScale)
        return;

    for (size_t k = 0; k < glyphs.size(); ++k)
    {
        const auto centre = pictureRect.getPosition() + juce::Point<float> (glyphX[k] * pictureRect.getWidth(), glyphY[k] * pictureRect.getHeight());
        glyphCentres[k] = centre;
        const juce::Rectangle<float> frame (centre.x + s * glyphBox[k][0], centre.y + s * glyphBox[k][1], s * glyphBox[k][2],
                                            s * glyphBox[k][3]);
        // Whole units, so the image's origin lies on the component's grid; the centre keeps its
        // fraction through the transform below.
        const auto bounds = frame.getSmallestIntegerContainer();
        glyphBounds[k] = bounds;
        if (bounds.getWidth() < 1 || bounds.getHeight() < 1)
            continue;

        juce::Image image (juce::Image::ARGB, bounds.getWidth() * glyphOversampling, bounds.getHeight() * glyphOversampling, true,
                           juce::SoftwareImageType());
        juce::Graphics g (image);
        // Puts the origin at the glyph's centre, then scales to image pixels. A centre at x =
        // 100.3 in bounds starting at 60 lands at 40.3 units, or pixel 80.6.
        g.addTransform (juce::AffineTransform::translation (centre - bounds.getPosition().toFloat()).scaled (static_cast<float> (glyphOversampling)));
        g.setColour (colourOf (Role::glyphInk));
        for (const auto& stroke : glyphStrokes)
        {
            if (stroke.glyph != static_cast<int> (k))
                continue;
            // Line width grows with the frame; ink strength doesn't.
            const InkStrokeStyle style { styleWidth[stroke.style] * s, styleValue[stroke.style], true, true, 1.0f, false };
            switch (stroke.shape)
            {
                case line: drawInkStroke (g, stroke.seed, style, { stroke.x1 * s, stroke.y1 * s }, { stroke.x2 * s, stroke.y2 * s }); break;
                case arc: drawInkArc (g, stroke.seed, style, { stroke.x1 * s, stroke.y1 * s }, stroke.x2 * s, stroke.y2, stroke.to); break;
                case box: drawInkBox (g, stroke.seed, style, { stroke.x1 * s, stroke.y1 * s, stroke.x2 * s, stroke.y2 * s }, 0.0f); break;
            }
        }
        glyphs[k] = image;
    }
}

//==============================================================================
juce::Rectangle<float> MicBlendComponent::drawRect() const
{
    // Only the sprite layout fills imageRect. The cache, the mask and the ink accents rely on this
    // one choice to line up with each other.
    return imageRect.getWidth() > 0.0f && imageRect.getHeight() > 0.0f ? imageRect : pictureRect;
}

// Called from each paint with a picture, and returns quickly while the size in device pixels is
// unchanged. Moving to a display with another scale changes that size and rebuilds the cache and,
// for the sprite, its mask.
void MicBlendComponent::preparePictureCache (float pixelScale)
{
    if (! picture.isValid())
        return;
    const auto d = drawRect();
    // At least one pixel, as a collapsed rectangle would otherwise ask for an image of size 0.
    const auto w = std::max (1, juce::roundToInt (d.getWidth() * pixelScale));
    const auto h = std::max (1, juce::roundToInt (d.getHeight() * pixelScale));
    if (pictureCache.isValid() && pictureCache.getWidth() == w && pictureCache.getHeight() == h)
        return;

    pictureCache = picture.rescaled (w, h, juce::Graphics::highResamplingQuality);
    // The partly revealed frame was made from the old cache.
    revealImage = {};
    // Other pictures have no mask, so paint() fades them in as a whole. The rectangles are checked
    // because buildRevealMask() divides by imageRect's size.
    if (pictureIsSprite && useFixedPictureArea)
    {
        revealMask.clear();
        maskWidth = maskHeight = 0;
        if (imageRect.getWidth() > 0.0f && imageRect.getHeight() > 0.0f && pictureRect.getWidth() > 0.0f && pictureRect.getHeight() > 0.0f)
            buildRevealMask();
    }
}

// Drops the cache and all that derives from it together, since dissolve() indexes the mask by the
// cache's pixels. The next paint() builds them again.
void MicBlendComponent::releasePictureCache()
{
    pictureCache = {};
    revealImage = {};
    revealMask.clear();
    maskWidth = maskHeight = 0;
}

// Gives each inked cell the position, along the whole pen path, of the sample nearest to it. The
// work is cells times samples, which is why it happens per cache size and not per frame.
void MicBlendComponent::buildRevealMask()
{
    const auto cw = pictureCache.getWidth();
    const auto ch = pictureCache.getHeight();
    const auto sx = static_cast<float> (cw) / imageRect.getWidth();
    const auto sy = static_cast<float> (ch) / imageRect.getHeight();

    // Samples along the pen strokes with their arc positions.
    struct Sample
    {
        float x, y, arc;
    };
    std::vector<Sample> samples;
    float total = 0.0f;
    for (const auto& polyline : revealOutline())
        for (size_t i = 1; i < polyline.size(); ++i)
        {
            const auto toCache = [&] (juce::Point<float> p) {
                // From fractions of pictureRect to component units, then relative to the image,
                // then to cache pixels. With pictureRect 560 × 236 at (0, 0), imageRect at (-20,
                // -10) and a scale of 2, (0.5, 0.5) becomes (280, 118), (300, 128) and (600, 256).
                const auto q = p * juce::Point<float> (pictureRect.getWidth(), pictureRect.getHeight()) + pictureRect.getPosition() - imageRect.getPosition();
                return juce::Point<float> (q.x * sx, q.y * sy);
            };
            const auto a = toCache (polyline[i - 1]);
            const auto b = toCache (polyline[i]);
            const auto l = a.getDistanceFrom (b);
            // A segment of 20 pixels gets ceil (20 / 8) = 3 steps and so 4 samples. The minimum of
            // 1 avoids dividing by 0 for a segment without length.
            const auto n = std::max (1, static_cast<int> (std::ceil (l / maxSampleSpacing)));
            for (int t = 0; t <= n; ++t)
            {
                const auto f = static_cast<float> (t) / static_cast<float> (n);
                samples.push_back ({ a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, total + l * f });
            }
            // The length runs on across strokes, and lifting the pen between them adds nothing, so
            // the next stroke starts where the last one ended in time.
            total += l;
        }
    // Brings the positions to 0 … 1. A total of at most one pixel already lies in that range and
    // might be 0, so it isn't divided.
    if (total > 1.0f)
        for (auto& sample : samples)
            sample.arc /= total;

    // The alpha lookup below and dissolve() need ARGB pixels. Returning before the mask is
    // allocated leaves it empty, and paint() fades the picture instead.
    if (pictureCache.getFormat() != juce::Image::ARGB)
        return;

    // Rounded up so that a partial cell at the edge gets a byte: 10 pixels need 3 cells, the last
    // covering 2.
    maskWidth = (cw + maskCell - 1) / maskCell;
    maskHeight = (ch + maskCell - 1) / maskCell;
    // 255 marks a cell without ink; it stays hidden until r is about 0.986.
    revealMask.assign (static_cast<size_t> (maskWidth * maskHeight), 255);

    const juce::Image::BitmapData data (pictureCache, juce::Image::BitmapData::readOnly);
    for (int gy = 0; gy < maskHeight; ++gy)
        for (int gx = 0; gx < maskWidth; ++gx)
        {
            bool inked = false;
            // The break leaves just the inner loop, so the outer one tests inked as well.
            for (int y = gy * maskCell; y < std::min (ch, gy * maskCell + maskCell) && ! inked; ++y)
                for (int x = gx * maskCell; x < std::min (cw, gx * maskCell + maskCell); ++x)
                    if (data.getPixelPointer (x, y)[juce::PixelARGB::indexA] >= maskInkAlpha)
                    {
                        inked = true;
                        break;
                    }
            // Cells without ink keep 255 and skip the costly search.
            if (! inked)
                continue;

            const auto cx = static_cast<float> (gx * maskCell + 2);
            const auto cy = static_cast<float> (gy * maskCell + 2);
            auto arcPosition = 1.0f;
            auto nearest = std::numeric_limits<float>::max();
            for (const auto& sample : samples)
            {
                // Squared distances order the samples the same way, without a root.
                const auto d = (sample.x - cx) * (sample.x - cx) + (sample.y - cy) * (sample.y - cy);
                // Strictly less, so at equal distance the earlier sample wins and the cell appears
                // with the earlier stroke.
                if (d < nearest)
                {
                    nearest = d;
                    arcPosition = sample.arc;
                }
            }
            // A cell halfway along the path with noise 1 gets (0.5 + 0.02) * 250 = 130. The clamp
            // below catches noise that passes either end.
            const auto byte = juce::roundToInt ((arcPosition + maskNoise * cellNoise (gx, gy)) * maskTop);
            revealMask[static_cast<size_t> (gy * maskWidth + gx)] = static_cast<std::uint8_t> (juce::jlimit (0, static_cast<int> (maskTop), byte));
        }
}

// Writes the cache, with each pixel faded by its cell's multiplier, to revealImage. r is the
// picture's progress, between 0 and 1.
void MicBlendComponent::dissolve (float r)
{
    if (revealMask.empty() || ! pictureCache.isValid())
        return;
    const auto w = pictureCache.getWidth();
    const auto h = pictureCache.getHeight();
    // Reused from frame to frame. Its memory isn't cleared, since the loop below writes every
    // pixel.
    if (! revealImage.isValid() || revealImage.getWidth() != w || revealImage.getHeight() != h)
        revealImage = juce::Image (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());

    // Each mask value's multiplier (0 … 256) for this frame.
    std::array<int, 256> multiplier {};
    for (int m = 0; m < 256; ++m)
    {
        // At r = 0.5, mask value 120 gives 1.07, clamped to full; 125 gives 0.5, a multiplier of
        // about 128; 130 comes out negative and stays hidden.
        const auto a = juce::jlimit (0.0f, 1.0f, (-maskSlope * static_cast<float> (m) + revealSlope * r) / revealEdge);
        multiplier[static_cast<size_t> (m)] = static_cast<int> (a * 256.0f);
    }

    const juce::Image::BitmapData source (pictureCache, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData target (revealImage, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
    {
        // Reading a pixel as one 32-bit word relies on the ARGB format, which holds because a mask
        // is allocated only for an ARGB cache.
        const auto* in = reinterpret_cast<const std::uint32_t*> (source.getLinePointer (y));
        auto* out = reinterpret_cast<std::uint32_t*> (target.getLinePointer (y));
        // Four lines in a row share the same row of cells.
        const auto* cells = revealMask.data() + static_cast<size_t> ((y / maskCell) * maskWidth);
        for (int x = 0; x < w; ++x)
        {
            const auto mul = static_cast<std::uint32_t> (multiplier[cells[x / maskCell]]);
            const auto pixel = in[x];
            // Most pixels need no arithmetic: hidden ones become 0 and full ones are copied. In
            // between, all four channels are scaled alike, as premultiplied pixels require; a
            // channel of 200 at multiplier 128 becomes 200 * 128 >> 8 = 100.
            if (mul == 0 || pixel == 0)
                out[x] = 0;
            else if (mul >= 256)
                out[x] = pixel;
            else
                out[x] = (((pixel & 0xff) * mul) >> 8) | ((((pixel >> 8) & 0xff) * mul) >> 8) << 8
                         | ((((pixel >> 16) & 0xff) * mul) >> 8) << 16 | ((((pixel >> 24) & 0xff) * mul) >> 8) << 24;
        }
    }
}

void MicBlendComponent::drawCache (juce::Graphics& g, const juce::Image& image, float opacity) const
{
    // Pixel for pixel: the cache is made at the drawn size, its origin put on the pixel grid.
    const auto d = drawRect();
    // Device pixels per unit, with a floor on the width to avoid dividing by 0. At scale 2, x =
    // 10.3 is pixel 20.6, which rounds to 21 and is drawn at 10.5.
    const auto scale = static_cast<float> (image.getWidth()) / std::max (d.getWidth(), 0.001f);
    const auto x = std::round (d.getX() * scale) / scale;
    const auto y = std::round (d.getY() * scale) / scale;
    g.setOpacity (opacity);
    g.drawImageTransformed (image, juce::AffineTransform::scale (d.getWidth() / static_cast<float> (image.getWidth()),
                                                                 d.getHeight() / static_cast<float> (image.getHeight()))
                                       .translated (x, y));
}

//==============================================================================
void MicBlendComponent::paint (juce::Graphics& g)
{
    const auto* progress = RevealProgress::published();
    const auto revealing = progress != nullptr && *progress < 1.0f;
    const auto p = revealing ? *progress : 1.0f;
    const auto fade = dimmed ? dimmedFade : 1.0f;
    // Negative while p is below pictureStart, when no picture is drawn: p = 0.02 gives about
    // -0.025, and p = 0.445 gives 0.5.
    const auto r = revealing ? std::min (1.0f, (p - pictureStart) / pictureSpan) : 1.0f;

    if (picture.isValid())
    {
        preparePictureCache (g.getInternalContext().getPhysicalPixelScaleFactor());
        if (r >= 1.0f)
        {
            // The reveal is over, so its frame is released; dissolve() makes a new one if another
            // reveal runs.
            revealImage = {};
            drawCache (g, pictureCache, fade);
        }
        else if (r > 0.0f && ! revealMask.empty())
        {
            dissolve (r);
            drawCache (g, revealImage, fade);
        }
        else if (r > 0.0f)
        {
            // No mask was built, so the picture fades in as a whole.
            drawCache (g, pictureCache, fade * r);
        }
        // drawCache() leaves its opacity set in the context, which would carry over to what
        // follows.
        g.setOpacity (1.0f);

        if (pictureIsSprite)
            paintInkAccents (g, std::max (r, 0.0f), fade);
    }
    else
    {
        if (dimmed)
        {
            // A layer fades the finished drawing as one; fading each colour would let crossing
            // lines show through each other.
            g.beginTransparencyLayer (dimmedVectorLayer);
            paintVectorPiano (g);
            g.endTransparencyLayer();
        }
        else
        {
            paintVectorPiano (g);
        }
    }

    if (! useFixedPictureArea)
        return;
    const auto gf = revealAlpha (glyphRevealOrder);
    if (gf <= 0.002f)
        return;

    // Glyphs and dots exclude each other: one valid glyph is enough to choose the glyphs.
    if (std::any_of (glyphs.begin(), glyphs.end(), [] (const juce::Image& glyph) { return glyph.isValid(); }))
    {
        paintGlyphs (g, gf);
    }
    else if (dimmed)
    {
        // paintDots() takes no account of dimmed, so the layer does it. paintGlyphs() needs none,
        // as brightnessOf() already returns the minimum.
        g.beginTransparencyLayer (dimmedDotLayer);
        paintDots (g, gf);
        g.endTransparencyLayer();
    }
    else
    {
        paintDots (g, gf);
    }
}

void MicBlendComponent::paintInkAccents (juce::Graphics& g, float r, float fade) const
{
    const auto d = drawRect();
    // The circles fade in from r = 0.76 to 0.88; at 0.82 they are half there, with alpha 0.5 *
    // 0.65 * 255, about 83. The floor follows from 0.88 to 1.
    if (const auto a1 = juce::jlimit (0.0f, 1.0f, (r - circlesStart) / accentSpan); a1 > 0.002f)
    {
        g.setColour (HousePalette::at (Role::ink, a1 * circleAlpha * fade * 255.0f));
        // Drawn units per picture pixel, so the circles stay on their place in the picture at each
        // size.
        const auto k = d.getWidth() / static_cast<float> (picture.getWidth());
        for (const auto& circle : inkCircles)
            drawInkArc (g, circle.seed, circleStyle, d.getPosition() + juce::Point<float> (circle.x, circle.y) * k,
                        circleRadius * pictureRect.getHeight(), circle.from, circle.to);
    }

    if (! useFixedPictureArea)
        return;
    if (const auto a2 = juce::jlimit (0.0f, 1.0f, (r - floorStart) / accentSpan); a2 > 0.002f)
    {
        const auto start = pictureRect.getRelativePoint (floorX, floorY);
        const auto length = floorLength * pictureRect.getWidth();
        // When drawSprite() returns false, a faint ink stroke over the same length replaces the
        // floor.
        if (! drawSprite (g, floorSprite, HousePalette::at (Role::ink, fade * a2 * 255.0f), 0, start.x, length, start.y))
        {
            g.setColour (HousePalette::at (Role::ink, std::min (255.0f, static_cast<float> (juce::roundToInt (floorFallbackAlpha * fade * a2)))));
            drawInkStroke (g, floorSeed, floorStyle, start, start.translated (length, 0.0f));
        }
    }
}

// Paints back to front for each mic: glow, glyph, highlight. gf is the markers' share of the
// reveal and multiplies each alpha.
void MicBlendComponent::paintGlyphs (juce::Graphics& g, float gf)
{
    for (int k = 0; k < MicTables::count; ++k)
    {
        const auto& m = mics[static_cast<size_t> (k)];
        const auto& glyph = glyphs[static_cast<size_t> (k)];
        if (m.param == nullptr || ! glyph.isValid())
            continue;
        const auto centre = glyphCentres[static_cast<size_t> (k)];

        // The dominance value fades, so the glow can outlive the change of dominant mic; while
        // dimmed it is left out at once.
        if (! dimmed && m.dominance.value > 0.001f)
        {
            const auto amber = HousePalette::at (Role::amber, glowAlpha * m.dominance.value * gf * 255.0f);
            g.setGradientFill (juce::ColourGradient (amber, centre, amber.withAlpha (0.0f), centre.translated (glowRadius, 0.0f), true));
            g.fillEllipse (juce::Rectangle<float> (2.0f * glowRadius, 2.0f * glowRadius).withCentre (centre));
        }

        const auto origin = glyphBounds[static_cast<size_t> (k)].getPosition().toFloat();
        // Halves the image, which holds two pixels per unit, and puts it at the whole-unit origin
        // it was rendered for.
        const auto transform = juce::AffineTransform::scale (1.0f / glyphOversampling).translated (origin);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.setColour (HousePalette::at (Role::light, brightnessOf (k) * gf * 255.0f));
        drawAlphaMask (g, glyph, transform);
        // The amber lies over the light glyph, so a rising h blends from one colour to the other.
        if (const auto h = m.highlight.value; h > 0.001f)
        {
            g.setColour (HousePalette::at (Role::amber, h * gf * 255.0f));
            drawAlphaMask (g, glyph, transform);
        }
    }
}

void MicBlendComponent::paintDots (juce::Graphics& g, float gf) const
{
    // Without a picture there is no frame to place the dots around: the vector piano stands alone.
    const auto frame = dotFrame();
    if (pictureRect.isEmpty() || frame.getWidth() <= 0.0f || frame.getHeight() <= 0.0f)
        return;
    for (int k = 0; k < MicTables::count; ++k)
    {
        const auto& m = mics[static_cast<size_t> (k)];
        if (m.param == nullptr)
            continue;
        // The same formula as in micDotBounds(), which has to cover what is drawn here.
        const auto centre = frame.getRelativePoint (dotX[k], dotY[k]);
        if (m.dominance.value > 0.001f)
        {
            const auto amber = HousePalette::at (Role::amber, glowAlpha * m.dominance.value * gf * 255.0f);
            g.setGradientFill (juce::ColourGradient (amber, centre, amber.withAlpha (0.0f), centre.translated (glowRadius, 0.0f), true));
            g.fillEllipse (juce::Rectangle<float> (2.0f * glowRadius, 2.0f * glowRadius).withCentre (centre));
        }
        const auto dot = juce::Rectangle<float> (dotSize, dotSize).withCentre (centre);
        // The dot changes colour as soon as another mic dominates, while the glow above fades with
        // the animator.
        g.setColour (k == dominantMic ? HousePalette::at (Role::light, 255.0f * gf)
                                      : HousePalette::at (Role::ink, quietDotAlpha * gf));
        g.fillEllipse (dot);
        if (const auto h = m.highlight.value; h > 0.001f)
        {
            g.setColour (HousePalette::at (Role::amber, h * gf * 255.0f));
            // The ring grows from 80 % of its radius to all of it as the highlight comes in: 6.4
            // to 8 units.
            const auto radius = (0.8f + 0.2f * h) * ringRadius;
            g.drawEllipse (juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre), ringThickness);
            // Covers the dot drawn before with amber as strong as the highlight.
            g.fillEllipse (dot);
        }
    }
}

void MicBlendComponent::paintVectorPiano (juce::Graphics& g) const
{
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;
    // The largest box of aspect 1.25 in the area: 300 × 200 allows a width of 250, so the box is
    // 250 × 200, of which the case takes 82 %, or 164.
    const auto bw = area.getWidth() > vectorAspect * area.getHeight() ? vectorAspect * area.getHeight() : area.getWidth();
    const auto bh = bw / vectorAspect;
    const auto box = juce::Rectangle<float> (bw, bh).withCentre (area.getCentre());
    const auto caseHeight = bh * (1.0f - keyboardShare);
    const auto x0 = box.getX(), y0 = box.getY();
    // Fractions here refer to the case without the keyboard: y = 0 is the tail's end and y = 1 the
    // line where the keys begin.
    const auto at = [&] (float fx, float fy) { return juce::Point<float> (x0 + fx * bw, y0 + fy * caseHeight); };

    // The case seen from above: a straight spine, the bent side and the tail.
    juce::Path outline;
    outline.startNewSubPath (at (0.02f, 1.0f));
    outline.lineTo (at (0.02f, 0.14f));
    outline.cubicTo (at (0.02f, 0.02f), at (0.3f, 0.0f), at (0.46f, 0.05f));
    outline.cubicTo (at (0.62f, 0.1f), at (0.7f, 0.3f), at (0.76f, 0.42f));
    outline.cubicTo (at (0.84f, 0.58f), at (0.94f, 0.6f), at (0.98f, 0.72f));
    outline.cubicTo (at (1.0f, 0.84f), at (0.99f, 1.0f), at (0.94f, 1.0f));
    outline.closeSubPath();

    // Grows with the drawing but never below 0.4: a height of 200 gives 0.3 * 1.8 = 0.54, and
    // below about 148 the minimum applies.
    const auto stringThickness = std::max (0.3f * std::max (0.009f * bh, 1.0f), 0.4f);
    g.setColour (colourOf (Role::vectorStrings));
    for (int i = 0; i < stringCount; ++i)
    {
        // Spreads the strings evenly from 0.09 to 0.52 of the width, both included; the middle
        // one, i = 4, is at 0.305.
        const auto fx = 0.09f + (0.52f - 0.09f) * static_cast<float> (i) / static_cast<float> (stringCount - 1);
        g.drawLine ({ at (fx, 0.2f), juce::Point<float> (x0 + fx * bw, y0 + caseHeight - 0.08f * caseHeight) }, stringThickness);
    }
    g.setColour (colourOf (Role::vectorOutline));
    g.strokePath (outline, juce::PathStrokeType (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    const juce::Rectangle<float> keys (x0, y0 + caseHeight, bw, bh - caseHeight);
    g.setColour (colourOf (Role::vectorKeys));
    g.fillRect (keys);
    g.setColour (colourOf (Role::vectorKeysOutline));
    g.drawRect (keys, 0.85f);
    g.setColour (colourOf (Role::vectorKeyFront));
    g.drawLine (keys.getX(), keys.getY() + keys.getHeight() * 0.3f, keys.getRight(), keys.getY() + keys.getHeight() * 0.3f, 0.8f);
    g.setColour (colourOf (Role::vectorKeyLines));
    // Starts at 1 because the outline already draws both ends: 14 keys need 13 lines between them.
    for (int i = 1; i < keyCount; ++i)
    {
        const auto x = keys.getX() + keys.getWidth() * static_cast<float> (i) / keyCount;
        g.drawLine (x, keys.getY(), x, keys.getBottom(), 0.6f);
    }
}
