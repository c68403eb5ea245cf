#pragma once

#include "ui/editor/MicTables.h"
#include "ui/foundation/HoverAnimator.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The piano seen from the side with the three microphone glyphs (close, overhead, room) around
// it: each glyph is brighter the nearer its gain is to the loudest, the clearly loudest gets an
// amber glow and the glyph of the fader being touched turns amber. When the face reveals a
// moment the drawing appears along its own pen strokes, then its ink accents and the glyphs.
// It takes no clicks: they fall through to the face and the faders.
class MicBlendComponent : public juce::Component
{
public:
    struct MicRecord
    {
        juce::RangedAudioParameter* param = nullptr;
        std::unique_ptr<juce::ParameterAttachment> attachment; // listens only: no undo manager
        float value = 0.0f;                                    // normalised
        HoverAnimator dominance, highlight;
    };

    explicit MicBlendComponent (juce::AudioProcessorValueTreeState&);
    ~MicBlendComponent() override;

    // Where the picture is drawn, in this component's coordinates: the fixed area for the sprite
    // picture, else the picture's content or frame, else the local bounds.
    juce::Rectangle<int> getPictureArea() const;
    // The area one microphone's glyph (or dot) and its glow repaint.
    juce::Rectangle<int> micDotBounds (int index) const;

    void updateDominantMic();
    // −1 for none; `immediately` (while a fader is dragged) jumps there, else it eases over 120 ms.
    void setHighlightedMic (int index, bool immediately);

    int getDominantMic() const { return dominantMic; }
    int getHighlightedMic() const { return highlightedMic; }
    const MicRecord& mic (int index) const { return mics[static_cast<size_t> (index)]; }
    // The glyph's brightness (0.22 … 1) under the current gains.
    float brightnessOf (int index) const;
    bool hasPicture() const { return picture.isValid(); }
    bool isSpritePicture() const { return pictureIsSprite; }
    juce::Point<float> glyphCentre (int index) const { return glyphCentres[static_cast<size_t> (index)]; }
    bool hasGlyph (int index) const { return glyphs[static_cast<size_t> (index)].isValid(); }
    const std::vector<std::uint8_t>& getRevealMask() const { return revealMask; }
    juce::Point<int> getRevealMaskSize() const { return { maskWidth, maskHeight }; }
    const juce::Image& getPictureCache() const { return pictureCache; }

    // Builds the picture cache and the reveal mask for a pixel scale, as the first paint at that
    // scale does (nothing when they are made for that size already); releasing them makes the
    // next paint build them again.
    void preparePictureCache (float pixelScale);
    void releasePictureCache();
    // One reveal frame's dissolve of the cache at picture progress r (0 … 1) into the reveal image.
    void dissolve (float r);

    void paint (juce::Graphics&) override;
    void resized() override;

    // Written by the face: it lays out and repaints after changing them; after `dimmed` it calls
    // updateDominantMic.
    bool dimmed = false;
    bool useFixedPictureArea = false;
    juce::Rectangle<int> fixedPictureArea;

    // The pen strokes of the piano drawing as fractions of the picture's frame, in reveal order.
    using Polyline = std::vector<juce::Point<float>>;
    static const std::vector<Polyline>& revealOutline();

private:
    void loadPicture();
    void makeGlyphs();
    void buildRevealMask();
    juce::Rectangle<float> drawRect() const;
    juce::Rectangle<float> dotFrame() const;
    void drawCache (juce::Graphics&, const juce::Image&, float opacity) const;
    void paintInkAccents (juce::Graphics&, float r, float fade) const;
    void paintGlyphs (juce::Graphics&, float gf);
    void paintDots (juce::Graphics&, float gf) const;
    void paintVectorPiano (juce::Graphics&) const;
    float decibelsOf (int index) const;
    float loudestDecibels() const;
    void repaintMic (int index);

    friend struct MicBlendTestAccess;

    juce::AudioProcessorValueTreeState& parameters;
    juce::Image picture;
    juce::Rectangle<float> area, pictureRect, imageRect, contentRect;
    juce::Rectangle<float> contentBounds;
    juce::Image pictureCache;
    std::vector<std::uint8_t> revealMask;
    int maskWidth = 0, maskHeight = 0;
    juce::Image revealImage;
    bool pictureIsSprite = false;
    float aspect = 1.211f;
    std::array<MicRecord, MicTables::count> mics;
    int dominantMic = -1;
    int highlightedMic = -1;
    std::array<juce::Image, MicTables::count> glyphs;
    std::array<juce::Rectangle<int>, MicTables::count> glyphBounds;
    std::array<juce::Point<float>, MicTables::count> glyphCentres;
    juce::Rectangle<float> lastPictureRect;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MicBlendComponent)
};
