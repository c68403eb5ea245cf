#pragma once

#include "ui/foundation/HitAreaSource.h"
#include "ui/foundation/HoverAnimator.h"
#include "ui/windows/OverlayFrame.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <functional>
#include <initializer_list>
#include <vector>

class ModuleRow;

// A door window: one card over the dimmed (or frosted) face, opened and closed with a fade (its
// frame, the panel sliding down into place). The card carries the window's title, a close glyph,
// the hint on the first openings, the section headings and the rows; the three door windows derive
// from it and lay their content out in the card's content area. Its owner gives it the face's
// bounds, sets `keepDimmed` before every open and close, and hears of a dismissal and of the end of
// a fade-out through the two callbacks.
class V2Window : public juce::Component, public HitAreaSource
{
public:
    explicit V2Window (const juce::String& name);
    ~V2Window() override;

    std::function<void()> onClosed;  // the fade-out ended and the window hid itself
    std::function<void()> onDismiss; // Escape, a click outside the card, the close glyph

    // One titled group of rows; the subclass sets `headingArea` in its layout.
    struct Section
    {
        juce::String title;
        std::vector<ModuleRow*> rows;
        juce::Rectangle<int> headingArea;
    };

    // The card, a child of the window; the rows and the subclass's components are its children.
    class Panel : public juce::Component
    {
    public:
        explicit Panel (V2Window& ownerWindow) : owner (ownerWindow) {}

        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        bool hitTest (int x, int y) override;
        void paint (juce::Graphics&) override;
        void resized() override;

        V2Window& owner;
    };

    // Adds a section of rows (owned by the subclass) to the card, in display order: the rows are
    // made compact and expand one at a time.
    void addSection (const juce::String& title, std::initializer_list<ModuleRow*> rows);

    void open();
    void close(); // nothing when hidden or already closing
    bool isClosing() const noexcept { return overlayFrame.isClosing(); }

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    // The height the content needs at a width (asked only for a window without a named size).
    virtual int contentHeight (int width);
    // Places the section headings, the rows and the subclass's components in the content area
    // (panel coordinates).
    virtual void layoutContent (juce::Rectangle<int> area);
    // Extra painting on the card after the title, hint, close glyph and headings.
    virtual void paintContent (juce::Graphics&);

    std::vector<Area> hitAreas() const override;

    // A row's height: 42, 28 when compact, plus 34 while expanded.
    static int rowHeight (const ModuleRow&);
    // Stacks the rows from the area's top, each taking its height or what is left of the area
    // (rows that do not fit are squeezed, down to nothing); the y below the last row.
    static int stackRows (const std::vector<ModuleRow*>& rows, juce::Rectangle<int> area);

    // The hint shows on the first openings of any window in the process. An editor driven
    // offscreen (each of the gallery's scenes, a test's editor) counts afresh from here, so that a
    // scene shows the same drawn alone or after others; the instrument itself never calls it.
    static void countOpeningsAfresh() noexcept { openCount = 0; }

    static constexpr float slideUnits = 6.0f;
    static constexpr int hintedOpenings = 3;
    static constexpr float backdropTint = 0.62f;

protected:
    std::deque<Section> sections;
    juce::Font headingFont;
    juce::Image cardImage;
    juce::String windowName;
    Panel panel { *this };

public:
    // The fades, the frosted face and Escape; its backdrop seeded by the window's name.
    OverlayFrame overlayFrame;
    // Written by the face before every open and close: the dim layer stays at full strength
    // through the fades.
    bool& keepDimmed { overlayFrame.keepDimmed };

protected:
    juce::Rectangle<int> titleArea, hintArea, closeArea;
    bool closeHovered = false;
    HoverAnimator closeHover;
    bool drawsDivider = true;
    int cardInset = 0;
    bool compactTitle = false;
    bool tightBottom = false;
    bool showHint = true;
    juce::Font titleFont, hintFont;

    // Lays the card out (and redraws its image when the panel's size changed).
    void layoutPanel();

private:
    friend struct V2WindowTestAccess;

    void focusOfChildComponentChanged (FocusChangeType) override;
    // The card within the panel's margin, in window coordinates.
    juce::Rectangle<int> cardBounds() const;
    void drawCardImage (int width, int height);
    void paintPanel (juce::Graphics&);
    void collapseAllBut (ModuleRow* expandedRow);
    int namedRow() const;

    static int openCount;
    bool cardFromSprite = false; // the card image is the title sprite, not the ink box

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (V2Window)
};
