#pragma once

#include "ui/foundation/HitAreaSource.h"
#include "ui/windows/OverlayFrame.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class PresetManager;

// The moment drawer: every moment as a card with its sigil in three columns (the factory piano
// moments, the factory textures, the user's own moments and the save card) over the frosted face.
// A click on a card loads its moment, the save card asks to save, a right-click (or ctrl-click)
// on a user card offers renaming and deleting; Escape, a click beside the cards and the close
// button dismiss. When the "yours" column runs past the bottom it scrolls by the wheel and by its
// indicator's track: a press there pages, a drag of its thumb moves the column. It fades in and out with its frame, the cards sliding up into place. Its owner
// gives it the face's bounds, sets `keepDimmed` before `open` and `close`, and hears of everything
// through the four callbacks.
class SigilDrawer : public juce::Component, public HitAreaSource
{
public:
    explicit SigilDrawer (PresetManager&);
    ~SigilDrawer() override;

    std::function<void()> onDismiss;
    std::function<void()> onMomentChosen; // a card's moment has just been loaded
    std::function<void()> onSaveRequested;
    std::function<void()> onClosed; // the fade-out ended and the drawer hid itself

    // A card's emblem: a sprite, or strokes painted into masks when the sprite has no image.
    struct Sigil
    {
        juce::Image image;       // 128 × 128, white on transparent; null for a sprite
        juce::Image shapeLayer;  // filled shapes, drawn fainter; usually null
        int spriteId = -1;       // -1 when painted
        bool lightSigil = false; // the sprite gets a centre dot
    };

    struct Entry
    {
        juce::String name; // "tallenna" for the save card
        juce::String subtitle;
        int tier = 0; // MomentTier: the column
        bool isSaveCard = false;
        Sigil sigil;
        juce::Rectangle<int> bounds; // panel coordinates
        float hover = 0.0f;
        juce::Path outline; // the wobbled outline of the ink frame; empty for the save card
    };

    // Shows the cards and takes the clicks.
    class Panel : public juce::Component
    {
    public:
        explicit Panel (SigilDrawer& owner) : drawer (owner) {}

        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        void paint (juce::Graphics&) override;

        SigilDrawer& drawer;
    };

    // Rebuilds the card list from the moment manager; whoever changes the moments while the
    // drawer exists follows it with `resized` and a repaint of the panel (see `refresh`).
    void rebuildEntries();
    void refresh();

    void open();
    void close(); // nothing when hidden or already closing
    bool isClosing() const noexcept { return overlayFrame.isClosing(); }

    void panelMouseDown (const juce::MouseEvent&);

    // The "yours" column scrolls when its cards and the save card run past the drawer's bottom:
    // the offset in design units, 0 at the top, up to the limit where the save card shows whole.
    // It starts at the top on every `open`.
    void setUserScroll (int offset);
    int getUserScroll() const noexcept { return userScroll; }
    int getUserScrollLimit() const noexcept { return userScrollLimit; }
    // Where the column's cards show (panel coordinates); a card outside it takes no click.
    juce::Rectangle<int> getUserView() const noexcept { return userView; }
    // Where the indicator's track takes presses and drags (panel coordinates): a strip beside the
    // column, wider than the line drawn in it; empty while the column does not scroll.
    juce::Rectangle<int> getTrackHitArea() const;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    std::vector<Area> hitAreas() const override;

    // Sigils.
    static Sigil makeSigil (const juce::String& momentName);
    static Sigil makeSaveSigil();
    static void drawCardSigil (juce::Graphics&, const Sigil&, juce::Colour, juce::Point<float> topLeft);

    // Card painting: a text cut to one line of the box with "…", and a card's wobbled outline.
    void drawCardText (juce::Graphics&, const juce::String& text, int x, int y, int width, int lineHeight) const;
    static juce::Path makeCardPath (int seed, juce::Point<float> origin);
    // The subtitle of a user moment whose file was last written at that time (local time).
    static juce::String savedSubtitle (juce::Time modified);

    // The card menu's answer, and the renaming and deleting it leads to: each does nothing once
    // the drawer is gone, and refreshes the drawer afterwards.
    static void handleCardMenuResult (int result, juce::Component::SafePointer<SigilDrawer>, const juce::String& name);
    static void renameUserMoment (juce::Component::SafePointer<SigilDrawer>, const juce::String& oldName, const juce::String& text);
    static void deleteUserMoment (juce::Component::SafePointer<SigilDrawer>, const juce::String& name);

    static constexpr int hoverMs = 120;
    static constexpr float slideUnits = -6.0f;
    static constexpr int backdropSeed = 6582903;
    static constexpr float backdropTint = 0.62f;
    static constexpr float wheelScrollUnits = 420.0f; // design units per whole wheel turn unit

private:
    friend struct SigilDrawerTestAccess;

    void focusOfChildComponentChanged (FocusChangeType) override;
    // One step of the close button's and the cards' hover, `elapsedMs` after the last; true while
    // one still moves.
    bool stepHover (juce::uint32 elapsedMs);
    void setHoverIndex (int index);
    void paintPanel (juce::Graphics&);
    void paintCard (juce::Graphics&, const Entry&, int index, const juce::String& currentName) const;
    void paintScrollIndicator (juce::Graphics&) const;
    // The indicator's track and its thumb at the column's shown share and place (panel
    // coordinates); both empty while the column does not scroll.
    struct Indicator
    {
        juce::Rectangle<float> track, thumb;
    };
    Indicator indicator() const;
    // A press in the track's hit area: above or below the thumb it pages the column that way, on
    // the thumb it takes hold of it for `dragThumb`. False where the track takes no press.
    bool pressTrack (juce::Point<float>);
    void dragThumb (juce::Point<float>);
    // Where a card can be seen and clicked: its bounds, within the column's view for a user card.
    juce::Rectangle<int> visibleBounds (const Entry&) const;
    int cardAt (juce::Point<int>) const;
    float emphasis (int index) const;
    void showCardMenu (const Entry&);

    PresetManager& presetManager;
    Panel panel { *this };

public:
    // The fades, the frosted face and Escape; its tick also moves the hover.
    OverlayFrame overlayFrame { *this, panel, { backdropSeed, backdropTint, slideUnits } };
    // Written by the owner before `open` and `close`: the backdrop stays at full strength.
    bool& keepDimmed { overlayFrame.keepDimmed };

private:
    std::vector<Entry> entries;
    std::array<juce::Rectangle<int>, 3> headingBounds;
    juce::Rectangle<int> hintBounds;
    int hoverIndex = -1;
    juce::Rectangle<int> closeButtonBounds;
    float closeHover = 0.0f;
    bool closeHovered = false;
    juce::Font headingFont, nameFont, smallFont;
    int userScroll = 0, userScrollLimit = 0;
    juce::Rectangle<int> userView;
    std::optional<float> thumbHold; // while the thumb is dragged: where it was taken, below its top

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SigilDrawer)
};
