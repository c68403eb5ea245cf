/*
 * Shows the moments as three columns of cards on a panel inside an overlay, and lets the user
 * load, save, rename or delete them. rebuildEntries makes the card list, resized gives each card
 * its place, and the paint and mouse code then read those places, so a new list needs a new
 * layout; refresh does both and repaints. Hovering sets a target that stepHover approaches on the
 * overlay's ticks, and userScroll shifts the last column, with indicator deriving the scroll thumb
 * from it. Presses report through callbacks: the drawer asks its owner to dismiss it and does not
 * close itself. Menus and dialogs answer later, so their handlers are static and check a safe
 * pointer before touching the drawer.
 */
#include "ui/windows/SigilDrawer.h"

#include "core/PresetManager.h"
#include "ui/foundation/AlphaMask.h"
#include "ui/foundation/HouseDialog.h"
#include "ui/foundation/HouseFonts.h"
#include "ui/foundation/HousePalette.h"
#include "ui/foundation/HoverAnimator.h"
#include "ui/foundation/IconsAndGrain.h"
#include "ui/foundation/InkDrawing.h"
#include "ui/foundation/KnobComponent.h"
#include "ui/foundation/SpriteCache.h"
#include "ui/foundation/ValueTexts.h"
#include "ui/windows/MomentLoadCheck.h"
#include "ui/windows/SigilPainter.h"

namespace
{
    using HousePalette::colourOf;
    using Role = HousePalette::Role;

    // The drawer's layout, in design units.
    namespace Layout
    {
        // An entry's tier, held to 0 to 2, is its index here. The columns start 352 apart and
        // cards are 320 wide, which leaves 32 between neighbours.
        constexpr int columnX[] = { 55, 407, 759 };
        constexpr int headingY = 56;
        constexpr int headingHeight = 18;
        constexpr int cardWidth = 320;
        constexpr int cardHeight = 72;
        constexpr int firstCardY = 86;
        constexpr int cardPitch = 84;
        // Where a column with no cards would end: firstCardY less the gap between cards, 86 - (84
        // - 72) = 74. Adding cardPitch for each card then gives the bottom of the last one, so two
        // cards end at 74 + 168 = 242. Change it together with the first card's place, the pitch
        // or the card height.
        constexpr int emptyColumnBottom = 74;
        constexpr int hintGap = 16;
        constexpr int hintHeight = 16;
        // The sum of hintGap and hintHeight; resized tests with it whether the hint still fits, so
        // the three must change together.
        constexpr int hintRoom = 32;
        constexpr int bottomMargin = 12;
        constexpr int closeRight = 44;
        constexpr int closeY = 24;
        constexpr int closeSize = 28;
        constexpr int closeRepaintMargin = 3;
        // Room for ink that strays over a card's edge. The hover repaint, the clip test in
        // paintPanel and the scrolled column's view all widen by it, so a card is redrawn with its
        // whole fringe.
        constexpr int cardRepaintMargin = 4;
        constexpr int userColumn = 2;
        // The scroll indicator beside the "yours" column: a thin track and its thumb, drawn
        // `indicatorGap` right of the cards. Presses and drags reach it in a strip as wide as a
        // fingertip from the cards' right edge, the line inside it.
        constexpr int indicatorGap = 6;
        constexpr float indicatorWidth = 2.0f;
        constexpr int minimumThumb = 24;
        constexpr int trackHitWidth = 32;
    }

    // A card's insides, in design units.
    namespace CardLook
    {
        constexpr int padding = 10;
        constexpr int sigilSize = 52;
        constexpr int textGap = 4;
        // The size the card art is drawn at. It is twice the card each way, so paintCard scales
        // the sprite by 320 / 640 = 0.5 and 72 / 144 = 0.5.
        constexpr float spriteArtWidth = 640.0f, spriteArtHeight = 144.0f;
        constexpr float glowStrength = 0.6f;
        // The two add up to 1, so a fully hovered sigil is opaque and the alpha stays in range.
        constexpr float idleSigilAlpha = 0.72f, sigilHoverGain = 0.28f;
        constexpr float nameSqueeze = 0.9f;
        constexpr float lineSpacing = 1.3f;
        constexpr float inkFrameInset = 1.5f;
        constexpr float glyphSize = 18.0f;
        // The dot sits in the middle of the 52-unit sigil box: 23.4 + 5.2 / 2 = 26.
        constexpr float lightDotOffset = 23.4f, lightDotSize = 5.2f, lightDotAlpha = 0.9f;
        constexpr float shapeLayerAlpha = 0.45f;
        constexpr float spriteSigilScale = 0.5f;
    }

    // The card outline: a 319 × 71 rectangle with corners of 5, wobbled by up to 0.9.
    namespace Outline
    {
        // One unit less than the card each way. With the half-unit shift that resized adds, the
        // line before its wobble runs from 0.5 to 319.5 across and from 0.5 to 71.5 down, inside
        // the card's bounds.
        constexpr float width = 319.0f, height = 71.0f, radius = 5.0f;
        // 33 values make 32 spans round the outline, so the 96 points fall three to a span.
        constexpr int wobbleCount = 33;
        constexpr float wobble = 0.9f;
        constexpr int points = 96;
        constexpr float cornerWobble = 0.35f;
    }

    namespace Sprites
    {
        constexpr SpriteId cardIdle = 15, cardActive = 16, cardSave = 17;
        constexpr SpriteId userSigil = 38, saveSigil = 39;
    }

    // Ties a moment's name to its ready-made sigil. The match is on the exact name, so renaming a
    // factory moment without its row here gives it the shared user sigil.
    struct SigilSprite
    {
        const char* name; // UTF-8
        SpriteId sprite;
        bool light;
    };
    constexpr SigilSprite sigilSprites[] = {
        { "velmo", 28, false },
        { "hiljaa", 29, false },
        { "kirkas", 30, false },
        { "y\xc3\xb6", 31, true },
        { "usva", 32, false },
        { "sade", 33, false },
        { "lumi", 34, true },
        { "kajo", SpriteIds::noSigil, false },
        { "iltarusko", 36, false },
        { "unohdus", 37, false },
    };

    const juce::String saveCardName { "tallenna" };
    const juce::String saveCardSubtitle { "tallenna: save this state" };
    const juce::String headingTexts[] = { "piano", "velmot: textures from the piano's own voice", "omat: yours" };
    constexpr int headingRuleSeed = 9100;
    constexpr int closeCrossSeed = 9200; // the close glyph drawn without its icon
    constexpr int headingRuleGap = 12;
    const InkStrokeStyle headingRuleStyle { 1.2f, 1.0f, false, false, 1.0f, false };
    const juce::String hintText = juce::String::fromUTF8 ("esc \xc2\xb7 click outside \xc2\xb7 click the door again");
    const juce::String ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");
    const char* const monthAbbreviations[] = { "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec" };

    // PopupMenu reports 0 when it is dismissed without a choice, so the items must have other
    // numbers.
    constexpr int renameItem = 1, deleteItem = 2;

    juce::String quoted (const juce::String& name)
    {
        return juce::String::fromUTF8 ("\xe2\x80\x9c") + name + juce::String::fromUTF8 ("\xe2\x80\x9d");
    }

    // The seed depends on the entry's content and not on its place, so a card keeps the same
    // hand-drawn outline through scrolling and rebuilding. The "+" keeps the save card apart from
    // a user moment that has the same name and tier.
    int cardSeed (const SigilDrawer::Entry& entry)
    {
        return (entry.name + juce::String (entry.tier) + (entry.isSaveCard ? "+" : "")).hashCode();
    }

    // Draws an image as a mask, scaled, its opaque bounds' centre on a point.
    void drawCentredMask (juce::Graphics& g, const SpriteEntry& sprite, float sx, float sy, juce::Point<float> centre)
    {
        // Scaling happens about the image's origin, so the centre of the opaque part lands at c
        // times the scale; the translation makes up the difference to the wanted point.
        // Transparent margins in the image therefore don't push the drawing off centre.
        const auto c = sprite.bounds.toFloat().getCentre();
        drawAlphaMask (g, sprite.image, juce::AffineTransform::scale (sx, sy).translated (centre.x - c.x * sx, centre.y - c.y * sy));
    }

    int textWidth (const juce::Font& font, const juce::String& text)
    {
        return static_cast<int> (std::ceil (font.getStringWidthFloat (text)));
    }

    // Turns the drawer's safe pointer into one for a plain component, as the dialogs take it. A
    // drawer that is already gone gives a null pointer, not a dangling one.
    juce::Component::SafePointer<juce::Component> ownerOf (juce::Component::SafePointer<SigilDrawer> drawer)
    {
        return juce::Component::SafePointer<juce::Component> (drawer.getComponent());
    }

    void refusal (juce::Component::SafePointer<SigilDrawer> drawer)
    {
        HouseDialog::launch (ownerOf (drawer),
                             { "rename", "that name is already taken, or it can't be used. try another one.", "ok", {}, false, {} },
                             [] (juce::String) {});
    }
}

//==============================================================================
SigilDrawer::SigilDrawer (PresetManager& presets) : presetManager (presets)
{
    headingFont = houseFont (11.0f).withExtraKerningFactor (houseLetterSpacing);
    nameFont = serifRegularFont();
    smallFont = houseFont (10.0f);
    setWantsKeyboardFocus (true);
    // A hover step paints one card again into the panel's buffer.
    addAndMakeVisible (panel);
    // The cards have no bounds yet at this point; they get them in resized, once the drawer has a
    // size.
    rebuildEntries();

    // Every opening shows the list afresh, the "yours" column at its top.
    overlayFrame.onOpening = [this] {
        userScroll = 0;
        // A hold left over from before would let a drag move the freshly reset column.
        thumbHold.reset();
        refresh();
    };
    // The drawer's own onClosed is looked up when the overlay closes, so the owner may set it
    // after construction.
    overlayFrame.onClosed = [this] {
        if (onClosed)
            onClosed();
    };
    overlayFrame.onTick = [this] (juce::uint32 elapsedMs) { return stepHover (elapsedMs); };
}

SigilDrawer::~SigilDrawer() = default;

//==============================================================================
SigilDrawer::Sigil SigilDrawer::makeSigil (const juce::String& momentName)
{
    // A name that is not in the table keeps this shared sigil, which is how user moments get
    // theirs.
    auto id = Sprites::userSigil;
    bool light = false;
    for (const auto& row : sigilSprites)
        if (momentName == juce::String::fromUTF8 (row.name))
        {
            id = row.sprite;
            light = row.light;
        }

    // When the sprite has no valid image, the figure is painted instead. The name's hash is the
    // seed, so the same moment gets the same figure on each rebuild, and the sprite id of -1 tells
    // drawCardSigil to use the painted images.
    if (getSprite (id).image.isValid())
        return { {}, {}, id, light };

    SigilPainter painter (momentName.hashCode());
    painter.paintFigure (momentName);
    return { painter.image, painter.shapeLayer, -1, false };
}

SigilDrawer::Sigil SigilDrawer::makeSaveSigil()
{
    if (getSprite (Sprites::saveSigil).image.isValid())
        return { {}, {}, Sprites::saveSigil, false };

    SigilPainter painter (saveCardName.hashCode());
    painter.paintSaveFigure();
    return { painter.image, painter.shapeLayer, -1, false };
}

// Draws in one of two ways: a sprite as a mask at a fixed scale, centred in the 52-unit box, or a
// painted image stretched to fill that box. Both are tinted with the given colour, so one picture
// serves the idle, hovered and current states.
void SigilDrawer::drawCardSigil (juce::Graphics& g, const Sigil& sigil, juce::Colour colour, juce::Point<float> topLeft)
{
    const auto box = static_cast<float> (CardLook::sigilSize);
    if (sigil.spriteId >= 0)
    {
        const auto& sprite = getSprite (sigil.spriteId);
        if (sprite.image.isValid())
        {
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.setColour (colour);
            drawCentredMask (g, sprite, CardLook::spriteSigilScale, CardLook::spriteSigilScale, topLeft + juce::Point<float> (box, box) * 0.5f);
            if (sigil.lightSigil)
            {
                // The alpha is multiplied, not replaced, so the dot fades along with a sigil that
                // is itself translucent. The shape layer further down does the same.
                g.setColour (colour.withAlpha (colour.getFloatAlpha() * CardLook::lightDotAlpha));
                g.fillEllipse (topLeft.x + CardLook::lightDotOffset, topLeft.y + CardLook::lightDotOffset, CardLook::lightDotSize,
                               CardLook::lightDotSize);
            }
            return;
        }
    }

    const auto drawMask = [&] (const juce::Image& image) {
        if (image.isValid())
            drawAlphaMask (g, image,
                           juce::AffineTransform::scale (box / static_cast<float> (image.getWidth()), box / static_cast<float> (image.getHeight()))
                               .translated (topLeft));
    };
    g.setColour (colour);
    drawMask (sigil.image);
    if (sigil.shapeLayer.isValid())
    {
        g.setColour (colour.withAlpha (colour.getFloatAlpha() * CardLook::shapeLayerAlpha));
        drawMask (sigil.shapeLayer);
    }
}

//==============================================================================
juce::String SigilDrawer::savedSubtitle (juce::Time modified)
{
    // juce::Time counts months from 0, which matches the table's index; the limit keeps the lookup
    // inside its twelve entries.
    const auto month = juce::jlimit (0, 11, modified.getMonth());
    return "saved " + juce::String (modified.getDayOfMonth()) + " " + monthAbbreviations[month];
}

// Makes the list in the order that resized stacks it: factory moments, then the user's, and the
// save card last so that it ends the "yours" column. The new entries have empty bounds, and
// references or indices into the old list are void afterwards.
void SigilDrawer::rebuildEntries()
{
    entries.clear();
    for (const auto& row : PresetManager::getFactoryMoments())
        entries.push_back ({ row.name, row.description, row.tier, false, makeSigil (row.name), {}, 0.0f, {} });

    for (const auto& name : PresetManager::getUserPresetNames())
    {
        const auto file = PresetManager::findMomentFile (name);
        // The file may have vanished since the names were listed; the card then shows the date of
        // time zero instead of failing.
        const auto modified = file.existsAsFile() ? file.getLastModificationTime() : juce::Time (0);
        entries.push_back ({ name, savedSubtitle (modified), static_cast<int> (MomentTier::user), false, makeSigil (name), {}, 0.0f, {} });
    }

    entries.push_back ({ saveCardName, saveCardSubtitle, static_cast<int> (MomentTier::user), true, makeSaveSigil(), {}, 0.0f, {} });
    // The old index could now point at a different card. The new entries start with no hover, and
    // the next mouse move finds the card under the pointer.
    hoverIndex = -1;
}

void SigilDrawer::refresh()
{
    rebuildEntries();
    resized();
    panel.repaint();
}

// Works in dependent steps: count the cards per column, decide whether the hint fits, size the
// panel, derive the scroll limit from that, and place the cards last. It also serves as the scroll
// step, since setUserScroll calls it to move the cards.
void SigilDrawer::resized()
{
    const auto width = getWidth(), height = getHeight();
    if (width < 1)
        return;

    for (int column = 0; column < 3; ++column)
        headingBounds[static_cast<size_t> (column)] = { Layout::columnX[column], Layout::headingY, Layout::cardWidth, Layout::headingHeight };

    int counts[3] = {};
    for (const auto& entry : entries)
        ++counts[juce::jlimit (0, 2, entry.tier)];

    int tallest = 0;
    for (const auto count : counts)
        tallest = std::max (tallest, Layout::emptyColumnBottom + Layout::cardPitch * count);
    const auto thirdBottom = Layout::emptyColumnBottom + Layout::cardPitch * counts[Layout::userColumn];
    // The hint follows the last card of the third column and gives way when there is no room. In a
    // height of 500, four cards end at 410 and need 442 of the 488 available, so it shows; five
    // end at 494 and it is dropped.
    hintBounds = { Layout::columnX[Layout::userColumn], thirdBottom + Layout::hintGap, Layout::cardWidth, Layout::hintHeight };
    if (height > 0 && height - Layout::bottomMargin < thirdBottom + Layout::hintRoom)
        hintBounds = {};

    const auto hintBottom = hintBounds.isEmpty() ? 0 : hintBounds.getBottom();
    // The panel is as tall as its content needs but no taller than the drawer. What lies below it
    // belongs to the drawer itself, where a press dismisses.
    const auto panelHeight = std::min (height, std::max (hintBottom, tallest) + Layout::bottomMargin);
    panel.setBounds (0, 0, width, panelHeight);
    closeButtonBounds = { width - Layout::closeRight, Layout::closeY, Layout::closeSize, Layout::closeSize };

    // The "yours" column scrolls under its heading until the save card shows whole above the
    // bottom margin.
    const auto viewTop = Layout::firstCardY - Layout::cardRepaintMargin;
    // The view starts at 82, below the heading's bottom at 74, so cards scrolled upwards are cut
    // off before they reach the heading text.
    userView = { Layout::columnX[Layout::userColumn] - Layout::cardRepaintMargin, viewTop,
                 Layout::cardWidth + 2 * Layout::cardRepaintMargin, std::max (panelHeight - viewTop, 0) };
    // How far the column's end, with its margin, lies below the panel. Eight cards end at 74 + 8 *
    // 84 = 746; in a panel 600 high the limit is 746 + 12 - 600 = 158. It is 0 when all of the
    // column fits.
    userScrollLimit = std::max (0, thirdBottom + Layout::bottomMargin - panelHeight);
    // The limit may have shrunk through a deleted moment or a taller window, so an old offset is
    // pulled back into range before the cards are placed with it.
    userScroll = juce::jlimit (0, userScrollLimit, userScroll);

    int placed[3] = {};
    for (auto& entry : entries)
    {
        const auto column = juce::jlimit (0, 2, entry.tier);
        const auto x = Layout::columnX[column];
        const auto y = Layout::firstCardY + Layout::cardPitch * placed[column]++ - (column == Layout::userColumn ? userScroll : 0);
        entry.bounds = { x, y, Layout::cardWidth, Layout::cardHeight };
        // The path holds absolute positions and so has to be made again whenever the card moves.
        // The save card needs none, because paintCard fills the outline just for the current
        // moment, which the save card can't be.
        entry.outline = entry.isSaveCard ? juce::Path() : makeCardPath (cardSeed (entry), { static_cast<float> (x) + 0.5f, static_cast<float> (y) + 0.5f });
    }
}

void SigilDrawer::focusOfChildComponentChanged (FocusChangeType)
{
    overlayFrame.focusMoved();
}

//==============================================================================
void SigilDrawer::setUserScroll (int offset)
{
    const auto clamped = juce::jlimit (0, userScrollLimit, offset);
    if (clamped == userScroll)
        return;
    userScroll = clamped;
    resized();
    panel.repaint();
}

void SigilDrawer::open()
{
    overlayFrame.open();
}

void SigilDrawer::close()
{
    overlayFrame.close();
}

// Moves each hover value in a straight line towards 0 or 1, covering the full way in hoverMs
// whatever the tick rate. Several cards can be on the move at once, as one fades out while the
// next lights up. The result is true while there is still something to animate.
bool SigilDrawer::stepHover (juce::uint32 elapsedMs)
{
    const auto step = static_cast<float> (elapsedMs) / static_cast<float> (hoverMs);

    const auto approach = [step] (float& value, float target) {
        // The min and max stop the value exactly on its target, never past it. The equality tests
        // here and in the loop below rely on that; a step that overshot would keep the ticks
        // going.
        const auto moved = target > value ? std::min (target, value + step) : std::max (target, value - step);
        const bool changed = moved != value;
        value = moved;
        return changed;
    };

    const bool closeMoved = approach (closeHover, closeHovered ? 1.0f : 0.0f);
    if (closeMoved)
        panel.repaint (closeButtonBounds.expanded (Layout::closeRepaintMargin).getIntersection (panel.getLocalBounds()));

    bool cardsSettled = true;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        auto& entry = entries[i];
        const auto target = static_cast<int> (i) == hoverIndex ? 1.0f : 0.0f;
        if (approach (entry.hover, target))
            panel.repaint (entry.bounds.expanded (Layout::cardRepaintMargin).getIntersection (panel.getLocalBounds()));
        cardsSettled = cardsSettled && entry.hover == target;
    }

    return closeMoved || ! cardsSettled;
}

void SigilDrawer::paint (juce::Graphics& g)
{
    overlayFrame.paintBackdrop (g);
}

void SigilDrawer::mouseDown (const juce::MouseEvent&)
{
    if (onDismiss)
        onDismiss();
}

bool SigilDrawer::keyPressed (const juce::KeyPress& key)
{
    return OverlayFrame::dismissOnEscape (key, onDismiss);
}

//==============================================================================
juce::Rectangle<int> SigilDrawer::visibleBounds (const Entry& entry) const
{
    return entry.tier == Layout::userColumn ? entry.bounds.getIntersection (userView) : entry.bounds;
}

int SigilDrawer::cardAt (juce::Point<int> point) const
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (visibleBounds (entries[i]).contains (point))
            return static_cast<int> (i);
    return -1;
}

// Sets just the target. The change shows through stepHover, so the ticks must be kept going here
// or the card would not light up.
void SigilDrawer::setHoverIndex (int index)
{
    if (index == hoverIndex)
        return;
    hoverIndex = index;
    overlayFrame.keepTicking();
}

void SigilDrawer::panelMouseDown (const juce::MouseEvent& e)
{
    const auto point = e.getPosition();
    const auto onClose = closeButtonBounds.contains (point);
    const auto index = cardAt (point);
    // The close button comes first: a press on it dismisses even where a card or the track lies
    // underneath. A press on empty panel space also dismisses, unless pressTrack takes it.
    if (onClose || index < 0)
    {
        // Beside the cards only the indicator's track, while it shows, takes the press.
        if ((onClose || ! pressTrack (e.position)) && onDismiss)
            onDismiss();
        return;
    }

    const auto& entry = entries[static_cast<size_t> (index)];
    // This comes before the save and load branches, so a menu press on a factory or save card does
    // nothing instead of loading or saving.
    if (KnobComponent::isPopupMenuPress (e.mods))
    {
        if (! entry.isSaveCard && entry.tier == static_cast<int> (MomentTier::user))
            showCardMenu (entry);
        return;
    }

    if (entry.isSaveCard)
    {
        if (onSaveRequested)
            onSaveRequested();
        return;
    }

    // A moment that cannot be read is said so over the drawer, which stays open (its list made
    // again, in case the file is gone) for another choice.
    if (! MomentLoadCheck::load (this, presetManager, entry.name))
    {
        // This replaces the entries, so the reference to the pressed entry is dead from here on
        // and must not be used before the return.
        refresh();
        return;
    }

    if (onMomentChosen)
        onMomentChosen();
}

void SigilDrawer::showCardMenu (const Entry& entry)
{
    juce::PopupMenu menu;
    menu.addItem (renameItem, "rename" + ellipsis);
    menu.addItem (deleteItem, "delete" + ellipsis);

    const auto at = juce::Desktop::getMousePosition();
    juce::Component::SafePointer<SigilDrawer> safe (this);
    // The menu answers after this method has returned. By then the drawer may be gone, hence the
    // safe pointer, and the list may have been rebuilt, hence the copy of the name instead of a
    // reference to the entry.
    menu.showMenuAsync (menuOptionsFor (*this).withTargetScreenArea ({ at.x, at.y, 1, 1 }),
                        [safe, name = entry.name] (int result) { handleCardMenuResult (result, safe, name); });
}

std::vector<HitAreaSource::Area> SigilDrawer::hitAreas() const
{
    std::vector<Area> areas { { "close", closeButtonBounds } };
    // The panel sits at the drawer's origin, so its coordinates and the drawer's are the same and
    // the areas need no shifting. Cards scrolled out of sight stay in the list with an empty area.
    const auto visible = panel.getBounds();
    for (const auto& entry : entries)
        areas.push_back ({ entry.isSaveCard ? juce::String ("save") : entry.name, visibleBounds (entry).getIntersection (visible) });
    if (const auto track = getTrackHitArea(); ! track.isEmpty())
        areas.push_back ({ "scrollTrack", track.getIntersection (visible) });
    return areas;
}

//==============================================================================
SigilDrawer::Indicator SigilDrawer::indicator() const
{
    if (userScrollLimit <= 0)
        return {};

    const auto top = static_cast<float> (Layout::firstCardY);
    const auto trackHeight = std::max (static_cast<float> (panel.getHeight() - Layout::bottomMargin) - top, 0.0f);
    const auto x = static_cast<float> (Layout::columnX[Layout::userColumn] + Layout::cardWidth + Layout::indicatorGap);
    // The visible share of the column. With a panel of 600 and a limit of 158, the track is 600 -
    // 12 - 86 = 502 high and the share 502 / 660, about 0.76, which makes a thumb of about 382.
    const auto shown = trackHeight / (trackHeight + static_cast<float> (userScrollLimit));
    // A long column would shrink the thumb to a sliver, so it keeps at least 24 units, yet it may
    // not outgrow a track shorter than that.
    const auto thumbHeight = std::min (trackHeight, std::max (trackHeight * shown, static_cast<float> (Layout::minimumThumb)));
    // The thumb travels over what the track leaves free, about 120 in that example, so at half the
    // scroll limit its top is about 60 below the track's. The early return above keeps the divisor
    // from being 0.
    const auto thumbTop = top + (trackHeight - thumbHeight) * static_cast<float> (userScroll) / static_cast<float> (userScrollLimit);
    return { { x, top, Layout::indicatorWidth, trackHeight }, { x, thumbTop, Layout::indicatorWidth, thumbHeight } };
}

juce::Rectangle<int> SigilDrawer::getTrackHitArea() const
{
    const auto track = indicator().track;
    if (track.isEmpty())
        return {};
    const auto cardsRight = Layout::columnX[Layout::userColumn] + Layout::cardWidth;
    return { cardsRight, Layout::firstCardY, Layout::trackHitWidth, juce::roundToInt (track.getHeight()) };
}

// Returns whether the press belonged to the indicator; panelMouseDown dismisses the drawer if it
// did not. A press on the thumb starts a hold, and one above or below it moves the column by a
// page.
bool SigilDrawer::pressTrack (juce::Point<float> point)
{
    thumbHold.reset();
    if (! getTrackHitArea().toFloat().contains (point))
        return false;

    const auto thumb = indicator().thumb;
    if (point.y >= thumb.getY() && point.y < thumb.getBottom())
    {
        // Keeps the distance from the thumb's top to the pointer, so the thumb doesn't jump to the
        // pointer when the drag begins.
        thumbHold = point.y - thumb.getY();
        return true;
    }

    // A page is the whole cards the view shows, at least one.
    const auto view = panel.getHeight() - Layout::bottomMargin - Layout::firstCardY;
    // Rounds down to whole cards: a view of 502 holds 502 / 84 = 5, so a page is 420. The hold
    // stays empty after a page press, so dragging on from there moves nothing.
    const auto page = std::max (view / Layout::cardPitch, 1) * Layout::cardPitch;
    setUserScroll (userScroll + (point.y < thumb.getY() ? -page : page));
    return true;
}

void SigilDrawer::dragThumb (juce::Point<float> point)
{
    const auto [track, thumb] = indicator();
    const auto travel = track.getHeight() - thumb.getHeight();
    // Drags that didn't start on the thumb end here. The travel test also covers a hidden
    // indicator and a thumb that fills its track, where the division below would be by zero.
    if (! thumbHold.has_value() || travel <= 0.0f)
        return;

    // The thumb follows the pointer, and the column its share of the way.
    const auto along = (point.y - *thumbHold - track.getY()) / travel;
    // The inverse of the thumb's place in indicator. With the track at 86, a travel of 120 and a
    // hold of 10, a pointer at 156 gives (156 - 10 - 86) / 120 = 0.5, which is 79 of a limit of
    // 158. The limit on the share lets the pointer run past either end.
    setUserScroll (juce::roundToInt (juce::jlimit (0.0f, 1.0f, along) * static_cast<float> (userScrollLimit)));
}

//==============================================================================
void SigilDrawer::handleCardMenuResult (int result, juce::Component::SafePointer<SigilDrawer> drawer, const juce::String& name)
{
    if (drawer == nullptr)
        return;

    if (result == deleteItem)
        HouseDialog::launch (ownerOf (drawer), { "delete", "delete " + quoted (name) + "? this can't be undone.", "delete", "cancel", false, {} },
                             [drawer, name] (juce::String) { deleteUserMoment (drawer, name); });
    else if (result == renameItem)
        HouseDialog::launch (ownerOf (drawer), { "rename", "give this moment another name", "rename", "cancel", true, name },
                             [drawer, name] (juce::String text) { renameUserMoment (drawer, name, text); });
}

void SigilDrawer::renameUserMoment (juce::Component::SafePointer<SigilDrawer> drawer, const juce::String& oldName, const juce::String& text)
{
    if (drawer == nullptr)
        return;

    auto& presets = drawer->presetManager;
    // An empty name stands for a refusal: a factory moment gets one straight away, whatever was
    // typed. An unchanged name fails the next test, so it too ends in the refusal message.
    const auto newName = FactoryMoments::isFactoryName (oldName) ? juce::String() : PresetManager::makeUserMomentName (text);
    bool renamed = false;
    if (newName.isNotEmpty() && newName != oldName)
    {
        const auto oldFile = PresetManager::findMomentFile (oldName);
        const auto newFile = PresetManager::getMomentFile (PresetManager::getPresetsFolder(), newName);
        // Moving deletes whatever lies at the target first: refuse when anything is there (a
        // folder of that name included), or when the name exists with another case of ".xml".
        renamed = oldFile.existsAsFile() && newFile != juce::File() && ! newFile.exists()
                  && ! PresetManager::findMomentFile (newName).exists() && oldFile.moveFileTo (newFile);
    }

    if (renamed)
    {
        // The current moment is known by its name. If it was the one renamed, the manager is given
        // the new name with the same face; otherwise no card would be marked as current. Other
        // renames just tell the listeners.
        if (presets.getCurrentName() == oldName)
            presets.setCurrentPreset (newName, presets.getCurrentFace());
        else
            presets.sendChangeMessage();
    }
    else
    {
        refusal (drawer);
    }
    // Runs after a refusal too, since the old file may have gone missing in the meantime and its
    // card should then disappear.
    drawer->refresh();
}

void SigilDrawer::deleteUserMoment (juce::Component::SafePointer<SigilDrawer> drawer, const juce::String& name)
{
    if (drawer == nullptr)
        return;

    // Guards the factory names here as well as in the menu. A user moment whose file is already
    // gone skips the deletion, but listeners are still told and the list is still rebuilt.
    if (! FactoryMoments::isFactoryName (name))
    {
        if (const auto file = PresetManager::findMomentFile (name); file.existsAsFile())
            file.deleteFile();
        drawer->presetManager.sendChangeMessage();
    }
    drawer->refresh();
}

//==============================================================================
float SigilDrawer::emphasis (int index) const
{
    const auto h = juce::jlimit (0.0f, 1.0f, entries[static_cast<size_t> (index)].hover);
    if (index == hoverIndex)
    {
        const auto q = 1.0f - h;
        return 1.0f - q * q * q;
    }
    return h * h * h;
}

// Breaks the text into one or two lines by word and marks a cut with an ellipsis. lineHeight is
// the height of the room for the text, not of a line: two lines are used once two fit. paintCard
// passes exactly one line's height and so gets one line.
void SigilDrawer::drawCardText (juce::Graphics& g, const juce::String& text, int x, int y, int width, int lineHeight) const
{
    juce::StringArray words;
    words.addTokens (text, " ", {});
    words.trim();
    words.removeEmptyStrings (true);

    const auto ownLineHeight = juce::roundToInt (smallFont.getHeight() * CardLook::lineSpacing);
    const auto lineCount = lineHeight / std::max (ownLineHeight, 1) > 1 ? 2 : 1;

    std::vector<juce::String> lines;
    int next = 0;
    while (static_cast<int> (lines.size()) < lineCount && next < words.size())
    {
        // The first word is taken without measuring, so a word wider than the card still uses up a
        // token and the loop ends.
        auto line = words[next++];
        while (next < words.size() && textWidth (smallFont, line + " " + words[next]) <= width)
            line += " " + words[next++];
        lines.push_back (line);
    }

    if (next < words.size() && ! lines.empty())
    {
        auto& last = lines.back();
        // Drops words from the end until the ellipsis fits beside the rest. A single word that is
        // too wide is kept whole, with the ellipsis after it.
        while (last.containsChar (' ') && textWidth (smallFont, last + ellipsis) > width)
            last = last.upToLastOccurrenceOf (" ", false, false);
        last += ellipsis;
    }

    g.setFont (smallFont);
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].isNotEmpty())
            g.drawText (lines[i], x, y + static_cast<int> (i) * ownLineHeight, width, ownLineHeight, juce::Justification::topLeft, false);
}

// Walks clockwise round a rounded rectangle from the left end of the top edge, in 96 evenly spaced
// steps, and pushes each point in or out by a smooth random amount. The same seed gives the same
// shape at any origin, so a card doesn't change its look as it scrolls.
juce::Path SigilDrawer::makeCardPath (int seed, juce::Point<float> origin)
{
    using namespace Outline;
    const auto pi = juce::MathConstants<float>::pi;
    const auto x0 = origin.x, y0 = origin.y;
    const auto edgeW = width - 2.0f * radius, edgeH = height - 2.0f * radius;
    // A quarter circle with a radius of 5: 5 * pi / 2, about 7.85. It doesn't follow the radius
    // constant, so a new radius needs a new factor here.
    const auto cornerLength = 2.5f * pi;

    struct Segment
    {
        bool corner;
        juce::Point<float> a, b; // edge: start and end; corner: centre and (start angle, end angle)
        juce::Point<float> normal;
        float length;
    };
    // The pieces must stay in drawing order, each starting where the last one ends, because a
    // point is found by its distance along them. With y pointing down, the angle -pi / 2 is
    // straight up, so rising angles run clockwise.
    const Segment segments[] = {
        { false, { x0 + radius, y0 }, { x0 + width - radius, y0 }, { 0.0f, -1.0f }, edgeW },
        { true, { x0 + width - radius, y0 + radius }, { -pi * 0.5f, 0.0f }, {}, cornerLength },
        { false, { x0 + width, y0 + radius }, { x0 + width, y0 + height - radius }, { 1.0f, 0.0f }, edgeH },
        { true, { x0 + width - radius, y0 + height - radius }, { 0.0f, pi * 0.5f }, {}, cornerLength },
        { false, { x0 + width - radius, y0 + height }, { x0 + radius, y0 + height }, { 0.0f, 1.0f }, edgeW },
        { true, { x0 + radius, y0 + height - radius }, { pi * 0.5f, pi }, {}, cornerLength },
        { false, { x0, y0 + height - radius }, { x0, y0 + radius }, { -1.0f, 0.0f }, edgeH },
        { true, { x0 + radius, y0 + radius }, { pi, pi * 1.5f }, {}, cornerLength },
    };
    float perimeter = 0.0f;
    for (const auto& segment : segments)
        perimeter += segment.length;

    juce::Random random (seed);
    float v[wobbleCount];
    for (auto& value : v)
        value = (2.0f * random.nextFloat() - 1.0f) * wobble;
    // The last value equals the first, so the wobble meets itself where the path closes and leaves
    // no step at the seam.
    v[wobbleCount - 1] = v[0];

    juce::Path path;
    for (int j = 0; j < points; ++j)
    {
        // The position among the 32 spans, j / 3. For j = 50 it is 16.67, so k is 16 and f about
        // 0.67; the cosine below turns that into a weight of 0.75 between v[16] and v[17].
        // Limiting k to 31 keeps v[k + 1] inside the array.
        const auto u = static_cast<float> (j) / static_cast<float> (points) * static_cast<float> (wobbleCount - 1);
        const auto k = std::min (static_cast<int> (std::floor (u)), wobbleCount - 2);
        const auto f = u - static_cast<float> (k);
        const auto s = v[k] + (v[k + 1] - v[k]) * (0.5f - 0.5f * std::cos (f * pi));

        auto distance = static_cast<float> (j) * perimeter / static_cast<float> (points);
        size_t index = 0;
        // Takes off whole pieces until the rest lies within one. For j = 50 the distance is about
        // 401.8; after the top edge (309), a corner, the right edge (61) and another corner, about
        // 16.1 remain along the bottom edge. The index test keeps rounding from running past the
        // last piece.
        while (index + 1 < std::size (segments) && distance > segments[index].length)
            distance -= segments[index++].length;
        const auto& segment = segments[index];
        const auto t = distance / segment.length;

        juce::Point<float> point;
        if (segment.corner)
        {
            const auto angle = segment.b.x + (segment.b.y - segment.b.x) * t;
            // Corners take just part of the wobble, at most 0.9 * 0.35 = 0.315, since the full
            // amount would visibly dent so small an arc.
            const auto r = radius + cornerWobble * s;
            point = segment.a + juce::Point<float> (std::cos (angle), std::sin (angle)) * r;
        }
        else
        {
            point = segment.a + (segment.b - segment.a) * t + segment.normal * s;
        }

        if (j == 0)
            path.startNewSubPath (point);
        else
            path.lineTo (point);
    }
    path.closeSubPath();
    return path;
}

//==============================================================================
void SigilDrawer::paintPanel (juce::Graphics& g)
{
    OverlayFrame::drawCloseGlyph (g, closeButtonBounds.toFloat().withSizeKeepingCentre (CardLook::glyphSize, CardLook::glyphSize),
                                  colourOf (Role::overlayInkHover).interpolatedWith (colourOf (Role::light), closeHover), closeCrossSeed);

    for (size_t i = 0; i < headingBounds.size(); ++i)
    {
        const auto& area = headingBounds[i];
        const auto& text = headingTexts[i];
        g.setColour (colourOf (Role::overlayInk));
        g.setFont (headingFont);
        g.drawText (text, area, juce::Justification::centredLeft, false);

        const auto x0 = static_cast<float> (area.getX()) + letterSpacedWidth (headingFont, text) + static_cast<float> (headingRuleGap);
        // A heading that fills its column leaves no room for the rule, which would otherwise be
        // drawn backwards.
        if (x0 < static_cast<float> (area.getRight()))
        {
            const auto m = static_cast<float> (area.getY() + area.getHeight() / 2);
            g.setColour (colourOf (Role::overlayRule));
            drawInkStroke (g, headingRuleSeed + static_cast<int> (i), headingRuleStyle, { x0, m }, { static_cast<float> (area.getRight()), m });
        }
    }

    if (! hintBounds.isEmpty())
    {
        g.setFont (smallFont);
        g.setColour (colourOf (Role::overlayInk));
        g.drawText (hintText, hintBounds, juce::Justification::centred, false);
    }

    const auto currentName = presetManager.getCurrentName();
    const auto clip = g.getClipBounds();
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries[i];
        // A hover step repaints the area of one card, and this skips the others. The margin has to
        // match the one stepHover repaints with, or a neighbour's stray ink could be left out of
        // the area being redrawn.
        if (! entry.bounds.expanded (Layout::cardRepaintMargin).intersects (clip))
            continue;
        // A user card draws only within the column's view: scrolled ones pass under the heading.
        const juce::Graphics::ScopedSaveState state (g);
        // reduceClipRegion returns false when nothing is left to draw. The saved state above
        // restores the clip after each card, so this limit doesn't carry over to the next one or
        // to the scroll indicator.
        if (entry.tier == Layout::userColumn && ! g.reduceClipRegion (userView))
            continue;
        paintCard (g, entry, static_cast<int> (i), currentName);
    }

    paintScrollIndicator (g);
}

void SigilDrawer::paintScrollIndicator (juce::Graphics& g) const
{
    // A thin track beside the column, and the thumb at the shown share and place of the column.
    const auto [track, thumb] = indicator();
    if (track.isEmpty())
        return;

    g.setColour (colourOf (Role::overlayRule));
    g.fillRoundedRectangle (track, Layout::indicatorWidth / 2.0f);
    g.setColour (colourOf (Role::overlayInkHover));
    g.fillRoundedRectangle (thumb, Layout::indicatorWidth / 2.0f);
}

void SigilDrawer::paintCard (juce::Graphics& g, const Entry& entry, int index, const juce::String& currentName) const
{
    const auto x = entry.bounds.getX(), y = entry.bounds.getY(), w = entry.bounds.getWidth(), h = entry.bounds.getHeight();
    // The save card is ruled out first, because a user moment could bear the same name as it does.
    const bool current = ! entry.isSaveCard && entry.name == currentName;
    const auto e = emphasis (index);
    const auto frameColour = colourOf (current ? Role::amber : Role::light);

    const auto spriteId = entry.isSaveCard ? Sprites::cardSave : (current ? Sprites::cardActive : Sprites::cardIdle);
    // With a card sprite, the frame is a tinted mask and hovering adds a second, fainter pass over
    // it. Without one, the frame is drawn in ink, and hovering shifts its colour instead.
    if (const auto& sprite = getSprite (spriteId); sprite.image.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        const auto sx = static_cast<float> (w) / CardLook::spriteArtWidth, sy = static_cast<float> (h) / CardLook::spriteArtHeight;
        const auto centre = entry.bounds.toFloat().getCentre();
        g.setColour (frameColour);
        drawCentredMask (g, sprite, sx, sy, centre);
        if (e > 0.001f && ! current)
        {
            g.setColour (HousePalette::at (Role::light, e * CardLook::glowStrength * 255.0f));
            drawCentredMask (g, sprite, sx, sy, centre);
        }
    }
    else
    {
        auto boxColour = colourOf (Role::overlayRule).interpolatedWith (colourOf (Role::overlayInk), e);
        if (current)
        {
            g.setColour (colourOf (Role::overlayAccentWash));
            g.fillPath (entry.outline);
            boxColour = colourOf (Role::overlayAccentInk);
        }
        g.setColour (boxColour);
        const auto inset = CardLook::inkFrameInset;
        drawInkBox (g, cardSeed (entry), { 1.0f, 1.0f, true, true, 0.7f, entry.isSaveCard },
                    { static_cast<float> (x) + inset, static_cast<float> (y) + inset, std::max (static_cast<float> (w) - 2 * inset, 0.0f),
                      std::max (static_cast<float> (h) - 2 * inset, 0.0f) },
                    0.0f);
    }

    const auto pad = CardLook::padding, sigilSize = CardLook::sigilSize;
    // For a card of 320 by 72 this leaves 300 by 52. The sigil fills that height at the right end,
    // starting 258 from the card's left, and the text gets 300 - 62 = 238 beside it.
    const auto iw = std::max (w - 2 * pad, 0), ih = std::max (h - 2 * pad, 0);
    const auto yc = y + pad + ih / 2;
    const juce::Point<float> sigilAt (static_cast<float> (x + pad + iw - sigilSize), static_cast<float> (yc - sigilSize / 2));
    const auto lineHeight = juce::roundToInt (smallFont.getHeight() * CardLook::lineSpacing);

    if (entry.isSaveCard)
    {
        const auto c = colourOf (Role::overlayInk).interpolatedWith (colourOf (Role::overlayInkHover), e);
        drawCardSigil (g, entry.sigil, c, sigilAt);
        g.setColour (c);
        // The inner max keeps the width from going below 0 on a narrow card; at the usual 320 it
        // gives the same 238 as the other cards.
        drawCardText (g, entry.subtitle, x + pad, y + pad + (ih - lineHeight) / 2, std::max (w - 2 * pad, sigilSize + pad) - (sigilSize + pad),
                      lineHeight);
        return;
    }

    drawCardSigil (g, entry.sigil,
                   current ? colourOf (Role::amber) : HousePalette::at (Role::light, (CardLook::idleSigilAlpha + CardLook::sigilHoverGain * e) * 255.0f),
                   sigilAt);

    const auto nameHeight = juce::roundToInt (nameFont.getHeight());
    // Half the height of name, gap and subtitle together, which centres the block on yc. With a
    // name of 20 and a line of 13 it is 37 / 2 = 18, so the name starts 18 above the centre and
    // the subtitle 6 below it.
    const auto k = (nameHeight + lineHeight + CardLook::textGap) / 2;
    const auto textWidthLeft = iw - (sigilSize + pad);
    g.setFont (nameFont);
    g.setColour (frameColour);
    g.drawFittedText (entry.name, x + pad, yc - k, textWidthLeft, nameHeight, juce::Justification::centredLeft, 1, CardLook::nameSqueeze);

    g.setColour (colourOf (current ? Role::overlayAccentText : Role::overlayInk));
    drawCardText (g, entry.subtitle, x + pad, yc + nameHeight + CardLook::textGap - k, textWidthLeft, lineHeight);
}

//==============================================================================
void SigilDrawer::Panel::mouseMove (const juce::MouseEvent& e)
{
    const auto point = e.getPosition();
    const auto overClose = drawer.closeButtonBounds.contains (point);
    // The close button's hover is kept apart from the cards' index, so a change has to restart the
    // ticks here itself. While the pointer is on the button no card counts as hovered.
    if (overClose != drawer.closeHovered)
    {
        drawer.closeHovered = overClose;
        drawer.overlayFrame.keepTicking();
    }
    const auto index = overClose ? -1 : drawer.cardAt (point);
    drawer.setHoverIndex (index);
    setMouseCursor (overClose || index >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void SigilDrawer::Panel::mouseExit (const juce::MouseEvent&)
{
    if (drawer.hoverIndex >= 0)
        drawer.setHoverIndex (-1);
}

void SigilDrawer::Panel::mouseDown (const juce::MouseEvent& e)
{
    drawer.panelMouseDown (e);
}

void SigilDrawer::Panel::mouseDrag (const juce::MouseEvent& e)
{
    // Sent for drags that began anywhere on the panel; dragThumb ignores those without a hold on
    // the thumb.
    drawer.dragThumb (e.position);
}

void SigilDrawer::Panel::mouseUp (const juce::MouseEvent&)
{
    drawer.thumbHold.reset();
}

void SigilDrawer::Panel::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Anywhere over the drawer: the "yours" column is the only thing that scrolls.
    const auto delta = (wheel.isReversed ? -wheel.deltaY : wheel.deltaY) * wheelScrollUnits;
    // A positive delta means the wheel turned up, which brings back earlier cards, so it is taken
    // off the offset.
    drawer.setUserScroll (drawer.userScroll - juce::roundToInt (delta));
    // The cards have moved under a pointer that may be standing still, and no mouseMove comes for
    // that, so the hovered card is looked up again. It must follow the scroll, which changes the
    // bounds it tests.
    drawer.setHoverIndex (drawer.closeButtonBounds.contains (e.getPosition()) ? -1 : drawer.cardAt (e.getPosition()));
}

void SigilDrawer::Panel::paint (juce::Graphics& g)
{
    drawer.paintPanel (g);
}
