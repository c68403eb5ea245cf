/*
 * Lays out, draws and runs the settings sheet, whose tabs, headings, notes and close glyph are
 * painted by hand around real buttons. resized() computes the card, tab and row rectangles;
 * painting, hover and clicks read them back, so they rely on a layout having run. Becoming visible
 * rereads the stored choices and hands the fade to `overlayFrame`. A stored choice goes through
 * store() before its action is called, and store() also updates the warning line. A chosen folder
 * takes its own path, from the file dialog to libraryChosen(). The MPE switch is tied to its
 * parameter instead of the settings file.
 */
#include "ui/windows/SettingsModal.h"

#include "core/ParameterIDs.h"
#include "core/PluginSettings.h"
#include "ui/foundation/AlphaMask.h"
#include "ui/foundation/HouseFonts.h"
#include "ui/foundation/HousePalette.h"
#include "ui/foundation/IconsAndGrain.h"
#include "ui/foundation/InkDrawing.h"
#include "ui/foundation/SpriteCache.h"
#include "ui/foundation/ValueTexts.h"
#include "ui/windows/LibraryActions.h"
#include "ui/windows/LibraryFolderChoice.h"

const juce::String SettingsModal::noLibraryMessage ("that folder doesn't contain the velmo library");
const juce::String SettingsModal::unsavedMessage ("couldn't save the settings file: this choice lasts until you quit");
const juce::String SettingsModal::unsavedFolderMessage (LibraryFolderChoice::unsavedFolderNote);
const juce::String SettingsModal::notFoundText ("not found");
const juce::String SettingsModal::chooserTitle ("locate the velmo sample library");
// What this build is: its version and the one format it is delivered as.
const juce::String SettingsModal::versionLine (juce::String (VELMO_VERSION) + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "))
                                               + "standalone");

namespace
{
    using HousePalette::colourOf;
    using Role = HousePalette::Role;

    // Pills and switches, in design units.
    namespace Pill
    {
        constexpr int minimumInner = 6;
        constexpr float cornerRadius = 4.5f;
        constexpr float buttonFontHeight = 10.0f;
        constexpr float switchFontHeight = 11.0f;
        constexpr float outlineDensity = 0.7f;
        // The label's 74 units and the switch's 34 after it; the state text goes to the right of
        // this, so a button of just this width has no room for it.
        constexpr int switchMinimumWidth = 108;
        constexpr int switchMinimumHeight = 16;
        constexpr int switchLabelWidth = 74;
        constexpr int switchStateGap = 10;
        constexpr float switchCornerRadius = 3.5f;
        constexpr int knobSize = 8;
        // Mirrored in the 34-unit switch: the 8-unit knob leaves 4 units on the right when on (22
        // + 8 = 30) and 4 on the left when off.
        constexpr int knobOnX = 22;
        constexpr int knobOffX = 4;
        constexpr int knobY = 4;
    }

    namespace Heading
    {
        constexpr float fontHeight = 11.0f;
        constexpr int ruleGap = 12;
        constexpr float ruleEndInset = 6.0f;
        constexpr float ruleEndJitter = 2.0f;
        const InkStrokeStyle ruleStyle { 1.2f, 1.0f, true, true, 1.0f, false };
    }

    const InkStrokeStyle pillStyle { 1.0f, 1.0f, true, true, Pill::outlineDensity, false };

    juce::Font spacedFont (float height)
    {
        return houseFont (height).withExtraKerningFactor (houseLetterSpacing);
    }

    // The sheet, in design units: the card's share of the sheet and its parts.
    namespace Sheet
    {
        constexpr float cardWidthShare = 0.66f, cardHeightShare = 0.7f, cardCentreShare = 0.485f;
        constexpr int closeSize = 44, closeFromRight = 50;
        constexpr float glyphSize = 22.0f;
        constexpr int headerBand = 44, margin = 12, sideColumn = 150, indent = 24;
        constexpr int tabHeight = 34;
        constexpr int titleTop = 8, titleHeight = 28;
        constexpr float tabStrokeLeft = 7.0f, tabStrokeInset = 3.0f;
        constexpr int tabSeeds[] = { 7600, 7601 };
        constexpr int headingSeeds[] = { 7500, 7501, 7502 };
        constexpr float backdropTint = 0.78f;
        constexpr int sheetEasing = 3; // an ease-out cubic
        constexpr int hoverMs = 120;

        // The card image: its wash, the ink under the title and the frame.
        constexpr float cardInset = 4.0f, cardCorner = 6.0f;
        constexpr float titleRuleY = 42.5f, titleRuleInset = 6.0f, titleRuleJitter = 2.0f;
        const InkStrokeStyle titleRuleStyle { 1.2f, 1.0f, true, true, 1.0f, false };
        const InkStrokeStyle frameStyle { 2.0f, 1.0f, true, true, 1.0f, false };
        const InkStrokeStyle tabStyle { 2.0f, 1.0f, true, true, 1.0f, false };
    }

    // The general tab's rows, top to bottom.
    namespace RowSize
    {
        // From the first heading to the last note the tab takes 356 units with its gaps. The
        // header band and two margins add 68, so the card has to be 424 high, and the sheet about
        // 606, before RowCursor stops shortening the last rows.
        constexpr int heading = 20, control = 24, note = 16, label = 16, message = 16;
        constexpr int noteGap = 4, controlGap = 8, sectionGap = 24;
        constexpr int switchWidth = 170, locateWidth = 96, pathGap = 8, micGap = 8;
        constexpr int micWidths[] = { 52, 56, 104, 60 };
    }

    // The about tab's column.
    namespace About
    {
        constexpr int pictureShare = 4, pictureMax = 110, pictureGap = 24, taglineGap = 8, margins = 88;
        constexpr float lineSpacing = 1.3f;
        constexpr float spriteFrameWidth = 1120.0f, spriteFrameHeight = 472.0f;
        constexpr SpriteId pianoSprite = 20;
    }

    constexpr int pathLimit = 64, pathKept = 31;

    const juce::String settingsName ("settings");
    // The position is the stored mic mode, so the order is part of what the settings file means:
    // moving an entry would give saved choices another label.
    const char* const micTexts[] = { "auto", "close", "close + room", "all three" };
    // In the order of `noteAreas` in paintGeneral, which pairs the two by position.
    const char* const notes[] = { "per-note pitch and pressure from mpe controllers",
                                  "retune live from an mts-esp master when one is running",
                                  "fewer mics, less ram (reloads the library)",
                                  "lighter dsp for older machines (32 voices, reduced resonance detail)" };
    const char* const credits[] = { "played and made by tollvane", "recorded by tollvane in its own room" };

    // Takes rows off the top of an area, each at most what is left.
    struct RowCursor
    {
        int y, left;

        // A row that doesn't fit gets what is left and later ones get no height: with 10 units
        // left, a row of 24 comes out 10 high, and the next starts at its bottom edge with height
        // 0.
        int take (int height)
        {
            const auto h = std::min (left, height);
            const auto top = y;
            y += h;
            left -= h;
            return top;
        }

        juce::Rectangle<int> row (int x, int width, int height)
        {
            // Read before take() lowers `left`, which would otherwise give the rectangle the
            // height that remains after it.
            const auto h = std::min (left, height);
            return { x, take (height), width, h };
        }
    };
}

// Sets up two kinds of control: the MPE switch is bound to its parameter, with undo, while the
// other switches and the mic buttons show what the settings hold and change it in their click
// handlers. All stay hidden until the path and the stored states have been read.
SettingsModal::SettingsModal (juce::AudioProcessorValueTreeState& tree, LibraryActions& a)
    : parameters (tree), actions (a), overlayFrame (*this, *this, { textSeed (settingsName), Sheet::backdropTint, 0.0f, Sheet::sheetEasing, true })
{
    setVisible (false);
    setWantsKeyboardFocus (true);

    locateButton.setButtonText (juce::String (juce::CharPointer_UTF8 ("locate\xe2\x80\xa6")));
    for (int i = 0; i < micChoiceCount; ++i)
    {
        auto& button = micChoiceButtons[static_cast<size_t> (i)];
        button.setButtonText (micTexts[i]);
        button.setName ("micChoiceButton" + juce::String (i));
        // A click doesn't light the button by itself: refreshControls() lights the one whose index
        // is stored, so the four act as a single choice.
        button.setClickingTogglesState (false);
        button.onClick = [this, i] { micChoiceClicked (i); };
    }
    mpeToggle.setName ("mpeToggle");
    hostTuningToggle.setName ("hostTuningToggle");
    locateButton.setName ("locateButton");
    cpuEcoToggle.setName ("cpuEcoToggle");

    fonts = { spacedFont (16.0f), spacedFont (11.0f), spacedFont (11.0f), houseFont (10.0f),
              houseFont (12.5f), serifBoldFont (44.0f), houseFont (12.5f), houseFont (10.0f) };

    mpeToggle.setLookAndFeel (&pillLook);
    addChildComponent (mpeToggle);
    if (auto* mpe = parameters.getParameter (ParameterIDs::mpeMode))
        mpeAttachment = std::make_unique<juce::ButtonParameterAttachment> (*mpe, mpeToggle, parameters.undoManager);

    hostTuningToggle.onClick = [this] {
        flipStored (PluginSettings::mtsFollowKey, true);
        // The click has already toggled the button, so its state is set again from what the
        // settings hold. It sends no notification, which would count as another click and flip the
        // stored value back.
        hostTuningToggle.setToggleState (getPluginSettings().getBoolValue (PluginSettings::mtsFollowKey, true),
                                         juce::dontSendNotification);
        actions.applyMtsFollow();
    };
    locateButton.onClick = [this] { launchLibraryChooser(); };
    cpuEcoToggle.onClick = [this] {
        flipStored (PluginSettings::cpuEcoModeKey, false);
        refreshControls();
        actions.applyCpuEcoMode();
    };

    for (auto* control : controls())
    {
        control->setLookAndFeel (&pillLook);
        control->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addChildComponent (control);
    }

    for (size_t i = 0; i < tabHover.size(); ++i)
    {
        tabHover[i].durationMs = Sheet::hoverMs;
        // Reads the area when the hover moves, not now, so it follows later layouts. Only the
        // label changes with hover; the stroke left of an active tab lies outside the area and is
        // redrawn by showTab().
        tabHover[i].onChange = [this, i] { repaint (tabAreas[i]); };
    }
    closeHover.durationMs = Sheet::hoverMs;
    closeHover.onChange = [this] { repaint (closeArea); };
    // The sheet fades in as a whole, over the window's buffer, which it leaves as it is; the frosted
    // window shows at full strength throughout, the card's shadows under it.
    overlayFrame.keepDimmed = true;
    overlayFrame.shadowedCard = [this] { return cardArea; };

    refreshLibraryPath();
    refreshControls();
    for (auto* control : controls())
        control->setVisible (true);
}

SettingsModal::~SettingsModal()
{
    // The buttons have to let go of `pillLook` while it still exists: a look-and-feel must not be
    // destroyed while components use it.
    for (auto* control : controls())
        control->setLookAndFeel (nullptr);
    chooser.reset();
}

// The general tab's controls, which share `pillLook` and are shown and hidden together. The
// constructor, the destructor and showTab() all walk this list, so a control left out of it would
// miss its look and stay as it was when the tab changes.
std::array<juce::Button*, 8> SettingsModal::controls() noexcept
{
    return { &mpeToggle, &hostTuningToggle, &locateButton, &micChoiceButtons[0],
             &micChoiceButtons[1], &micChoiceButtons[2], &micChoiceButtons[3], &cpuEcoToggle };
}

//==============================================================================
juce::String SettingsModal::shortenedPath (const juce::String& path)
{
    // Keeps both ends of a long path: one of 100 characters becomes its first 31, an ellipsis and
    // its last 31, 63 in all; one of exactly 64 stays whole.
    if (path.length() <= pathLimit)
        return path;
    return path.substring (0, pathKept) + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"))
           + path.substring (path.length() - pathKept);
}

void SettingsModal::refreshLibraryPath()
{
    const auto path = loadLibraryPath().getFullPathName();
    libraryPathText = path.isEmpty() ? notFoundText : path;
}

void SettingsModal::setLibraryFolderUnsaved (bool unsaved)
{
    if (unsaved == libraryFolderUnsaved)
        return;
    libraryFolderUnsaved = unsaved;
    repaint (rowAreas.message);
}

juce::String SettingsModal::getLibraryMessage() const
{
    // The message about a folder without the library comes first, and the unsaved folder's note
    // outranks the general save warning: with `unsavedMessage` held and the flag set, the folder's
    // note is what shows.
    if (libraryMessage == noLibraryMessage || ! libraryFolderUnsaved)
        return libraryMessage;
    return unsavedFolderMessage;
}

void SettingsModal::refreshControls()
{
    auto& settings = getPluginSettings();
    const auto mode = settings.getIntValue (PluginSettings::micLoadModeKey, 0);
    // A stored mode outside 0 to 3 lights no button. The defaults here have to match those of the
    // click handlers: were they to differ, the first click on an unset switch would store what is
    // already shown.
    for (int i = 0; i < micChoiceCount; ++i)
        micChoiceButtons[static_cast<size_t> (i)].setToggleState (mode == i, juce::dontSendNotification);
    cpuEcoToggle.setToggleState (settings.getBoolValue (PluginSettings::cpuEcoModeKey, false), juce::dontSendNotification);
    hostTuningToggle.setToggleState (settings.getBoolValue (PluginSettings::mtsFollowKey, true), juce::dontSendNotification);
}

void SettingsModal::showTab (int tab)
{
    // Every tab number but 0 means the about tab, so `activeTab` stays a valid index.
    activeTab = tab == 0 ? 0 : 1;
    if (activeTab == 0)
    {
        refreshLibraryPath();
        refreshControls();
    }
    for (auto* control : controls())
        control->setVisible (activeTab == 0);
    resized();
    repaint();
}

//==============================================================================
void SettingsModal::store (const char* key, const juce::var& value)
{
    // The value holds in memory either way; the line says when the file did not take it, and a
    // later write that succeeds has saved it too.
    const auto saved = PluginSettings::store (key, value);
    // A failed save shows the general warning; a successful one clears only that warning, so that
    // a message about a folder without the library stays.
    if (! saved)
        libraryMessage = unsavedMessage;
    else if (libraryMessage == unsavedMessage)
        libraryMessage.clear();
    // A save writes every value held, a library folder refused earlier too.
    if (saved)
        libraryFolderUnsaved = false;
    repaint (rowAreas.message);
}

void SettingsModal::flipStored (const char* key, bool defaultValue)
{
    // The default stands in for a key never stored: with a default of true, the first flip stores
    // false.
    store (key, ! getPluginSettings().getBoolValue (key, defaultValue));
}

void SettingsModal::micChoiceClicked (int index)
{
    // Clicking the lit button again ends here, which spares a reload of the library. With nothing
    // stored the mode counts as 0, so a first click on "auto" does nothing either.
    if (index == getPluginSettings().getIntValue (PluginSettings::micLoadModeKey, 0))
        return;

    store (PluginSettings::micLoadModeKey, index);
    refreshControls();
    actions.applyCpuEcoMode();
    actions.reloadLibrary();
}

void SettingsModal::launchLibraryChooser()
{
    // Both callbacks run later, when the sheet may be gone; the pointer turns null with it.
    const juce::Component::SafePointer<SettingsModal> safe (this);
    LibraryFolderChoice::launch (
        chooser, chooserTitle, LibraryFolderChoice::chooserStartFolder(),
        [safe] (const juce::String& path) {
            if (safe != nullptr)
                safe->libraryChosen (path);
        },
        // The dialog took the keyboard focus: the sheet takes it back, so that Escape and the
        // shortcuts reach it again without a click.
        [safe] {
            if (safe != nullptr && safe->isShowing())
                safe->grabKeyboardFocus();
        });
}

void SettingsModal::libraryChosen (const juce::String& path)
{
    // The picked folder is only a starting point: findLibraryRoot gives back the library's root,
    // or an empty file when it finds none. In that case the folder in use, the path on show and
    // the unsaved flag all stay as they were.
    const auto root = LibraryFolderChoice::findLibraryRoot (actions, juce::File (path));
    if (root.getFullPathName().isEmpty())
    {
        libraryMessage = noLibraryMessage;
    }
    else
    {
        // The folder loads either way; one the settings file refused lasts until the user quits.
        libraryFolderUnsaved = ! actions.useLibraryFolder (root, true);
        // Clears an old warning; a folder that wasn't saved still gets its note, through the flag
        // and getLibraryMessage().
        libraryMessage.clear();
        refreshLibraryPath();
    }
    repaint();
}

//==============================================================================
void SettingsModal::resized()
{
    // Works from the outside in: the card, its close square, the tabs on the left, the rows on the
    // right. A sheet of 1000 by 800 gives a card of 660 by 560 at (170, 108), its content starting
    // at y 164 with 492 units of height, and a column for the rows 462 units wide at x 344.
    const auto w = getWidth(), h = getHeight();
    const auto cw = juce::roundToInt (static_cast<float> (w) * Sheet::cardWidthShare);
    const auto ch = juce::roundToInt (static_cast<float> (h) * Sheet::cardHeightShare);
    cardArea = { w / 2 - cw / 2, juce::roundToInt (static_cast<float> (h) * Sheet::cardCentreShare) - ch / 2, cw, ch };

    // Redrawn only for a new size, since the image is in the card's own coordinates and moving the
    // card leaves it valid.
    if ((! cardImage.isValid() || cardImage.getWidth() != cw || cardImage.getHeight() != ch) && cw >= 1 && ch >= 1)
        drawCardImage();

    closeArea = { cardArea.getRight() - Sheet::closeFromRight, cardArea.getY(), Sheet::closeSize, Sheet::closeSize };

    const auto header = std::min (ch, Sheet::headerBand);
    const auto top = cardArea.getY() + header + Sheet::margin;
    const auto rest = std::max (ch - header - 2 * Sheet::margin, 0);
    const auto side = std::min (cw, Sheet::sideColumn);
    const auto tabX = cardArea.getX() + Sheet::indent, tabW = std::max (side - 2 * Sheet::indent, 0);
    const auto firstTab = std::min (rest, Sheet::tabHeight);
    tabAreas[0] = { tabX, top, tabW, firstTab };
    tabAreas[1] = { tabX, top + firstTab, tabW, std::min (rest - firstTab, Sheet::tabHeight) };

    const auto x = cardArea.getX() + side + Sheet::indent;
    const auto c = std::max (cw - side - 2 * Sheet::indent, 0);
    const auto switchWidth = std::min (c, RowSize::switchWidth);
    // Both tabs share this layout: the general rows are placed even while their buttons are
    // hidden. The cursor moves with each call, so the order below is the order on the sheet.
    RowCursor rows { top, rest };

    rowAreas.midiHeading = rows.row (x, c, RowSize::heading);
    mpeToggle.setBounds (rows.row (x, switchWidth, RowSize::control));
    rows.take (RowSize::noteGap);
    rowAreas.mpeNote = rows.row (x, c, RowSize::note);
    rows.take (RowSize::controlGap);
    hostTuningToggle.setBounds (rows.row (x, switchWidth, RowSize::control));
    rows.take (RowSize::noteGap);
    rowAreas.hostTuningNote = rows.row (x, c, RowSize::note);
    rows.take (RowSize::sectionGap);

    rowAreas.libraryHeading = rows.row (x, c, RowSize::heading);
    const auto pathRow = rows.row (x, c, RowSize::control);
    const auto locateWidth = std::min (c, RowSize::locateWidth);
    // One unit in from the row at top and bottom, so 22 high in a row of 24; the max keeps the
    // height from going below 0 in a row that was cut short.
    locateButton.setBounds (x + c - locateWidth, pathRow.getY() + 1, locateWidth, std::max (pathRow.getHeight(), 2) - 2);
    rowAreas.pathText = pathRow.withWidth ((c - locateWidth) - std::min (c - locateWidth, RowSize::pathGap));
    rowAreas.message = rows.row (x, c, RowSize::message);
    rows.take (RowSize::sectionGap);

    rowAreas.performanceHeading = rows.row (x, c, RowSize::heading);
    rowAreas.micLabel = rows.row (x, c, RowSize::label);
    const auto micRow = rows.row (x, c, RowSize::control);
    auto micX = x, micLeft = c;
    // A gap goes before each button but the first. Gap and width are both capped by `micLeft`, so
    // buttons past the column's end get width 0 rather than running out of it.
    for (size_t i = 0; i < micChoiceButtons.size(); ++i)
    {
        if (i > 0)
        {
            const auto gap = std::min (micLeft, RowSize::micGap);
            micX += gap;
            micLeft -= gap;
        }
        const auto width = std::min (micLeft, RowSize::micWidths[i]);
        micChoiceButtons[i].setBounds (micX, micRow.getY() + 1, width, std::max (micRow.getHeight(), 2) - 2);
        micX += width;
        micLeft -= width;
    }
    rows.take (RowSize::noteGap);
    rowAreas.micNote = rows.row (x, c, RowSize::note);
    rows.take (RowSize::controlGap);
    cpuEcoToggle.setBounds (rows.row (x, switchWidth, RowSize::control));
    rows.take (RowSize::noteGap);
    rowAreas.ecoNote = rows.row (x, c, RowSize::note);
}

// Draws the parts of the card that depend on its size and the palette alone, so that paint() only
// has to copy them; the tabs, the rows and the close glyph are painted on top.
void SettingsModal::drawCardImage()
{
    const auto w = cardArea.getWidth(), h = cardArea.getHeight();
    const auto fw = static_cast<float> (w), fh = static_cast<float> (h);
    const auto seed = textSeed (settingsName);
    const juce::Rectangle<float> box (Sheet::cardInset, Sheet::cardInset, fw - 2 * Sheet::cardInset, fh - 2 * Sheet::cardInset);

    cardImage = juce::Image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (cardImage);
    g.setColour (colourOf (Role::overlayCardWash));
    g.fillRoundedRectangle (box, Sheet::cardCorner);

    // A fixed seed gives the same two offsets at every redraw, so the rule keeps its shape; its
    // ends lie 6 to 8 units in from the card's edges.
    juce::Random jitter (static_cast<juce::int64> (seed) + 7);
    const auto u1 = jitter.nextFloat();
    const auto u2 = jitter.nextFloat();
    g.setColour (colourOf (Role::overlayInk));
    drawInkStroke (g, seed + 1, Sheet::titleRuleStyle, { Sheet::titleRuleInset + Sheet::titleRuleJitter * u1, Sheet::titleRuleY },
                   { fw - (Sheet::titleRuleInset + Sheet::titleRuleJitter * u2), Sheet::titleRuleY });
    drawInkBox (g, seed, Sheet::frameStyle, box, 0.0f);
}

void SettingsModal::focusOfChildComponentChanged (FocusChangeType)
{
    overlayFrame.focusMoved();
}

// Shown by the owner: the stored choices read again, then the fade-in (hiding is the frame's).
void SettingsModal::visibilityChanged()
{
    // Making the backdrop hides the sheet for a moment and shows it again, which lands here too;
    // without the first check that would start another open() inside the one under way.
    if (overlayFrame.isCapturing() || ! isVisible())
        return;

    refreshLibraryPath();
    refreshControls();
    overlayFrame.open();
}

//==============================================================================
void SettingsModal::paint (juce::Graphics& g)
{
    overlayFrame.paintBackdrop (g);

    if (cardImage.isValid())
        g.drawImageAt (cardImage, cardArea.getX(), cardArea.getY());

    g.setFont (fonts.title);
    g.setColour (colourOf (Role::light));
    g.drawText (settingsName, cardArea.getX() + Sheet::indent, cardArea.getY() + Sheet::titleTop,
                std::max (cardArea.getWidth() - 2 * Sheet::indent, 0), Sheet::titleHeight, juce::Justification::centredLeft, false);

    drawIcon (g, IconIds::close, colourOf (Role::overlayInkHover).interpolatedWith (colourOf (Role::light), closeHover.value),
              closeArea.toFloat().withSizeKeepingCentre (Sheet::glyphSize, Sheet::glyphSize), 0.0f);

    const char* const tabNames[] = { "general", "about" };
    g.setFont (fonts.tab);
    for (size_t i = 0; i < tabAreas.size(); ++i)
    {
        const auto& area = tabAreas[i];
        const bool active = static_cast<int> (i) == activeTab;
        g.setColour (active ? colourOf (Role::amber) : colourOf (Role::label).interpolatedWith (colourOf (Role::light), tabHover[i].value));
        g.drawText (tabNames[i], area, juce::Justification::centredLeft, false);
        if (active)
        {
            // 7 units left of the label and 3 in from the area's top and bottom: a tab at (194,
            // 164), 34 high, gets a stroke at x 187 from y 167 to 195.
            const auto x = static_cast<float> (area.getX()) - Sheet::tabStrokeLeft;
            drawInkStroke (g, Sheet::tabSeeds[i], Sheet::tabStyle, { x, static_cast<float> (area.getY()) + Sheet::tabStrokeInset },
                           { x, static_cast<float> (area.getBottom()) - Sheet::tabStrokeInset });
        }
    }

    if (activeTab == 0)
        paintGeneral (g);
    else
        paintAbout (g);
}

void SettingsModal::paintGeneral (juce::Graphics& g)
{
    drawSectionHeading (g, "midi", rowAreas.midiHeading, Sheet::headingSeeds[0]);
    drawSectionHeading (g, "sample library", rowAreas.libraryHeading, Sheet::headingSeeds[1]);
    drawSectionHeading (g, "performance", rowAreas.performanceHeading, Sheet::headingSeeds[2]);

    const auto left = juce::Justification::centredLeft;
    g.setFont (fonts.note);
    g.setColour (colourOf (Role::overlayInk));
    const juce::Rectangle<int> noteAreas[] = { rowAreas.mpeNote, rowAreas.hostTuningNote, rowAreas.micNote, rowAreas.ecoNote };
    for (size_t i = 0; i < std::size (noteAreas); ++i)
        g.drawText (notes[i], noteAreas[i], left, false);

    g.setFont (fonts.heading);
    g.setColour (colourOf (Role::label));
    g.drawText ("mic loading", rowAreas.micLabel, left, false);

    g.setFont (fonts.path);
    g.setColour (colourOf (Role::overlayInkHover));
    g.drawText (shortenedPath (libraryPathText), rowAreas.pathText, left, false);

    if (const auto message = getLibraryMessage(); message.isNotEmpty())
    {
        g.setFont (fonts.note);
        g.setColour (colourOf (Role::red));
        g.drawText (message, rowAreas.message, left, false);
    }
}

void SettingsModal::paintAbout (juce::Graphics& g)
{
    const auto cx = cardArea.getX(), cw = cardArea.getWidth(), ch = cardArea.getHeight();
    const auto t = juce::roundToInt (fonts.aboutTitle.getHeight());
    const auto lineHeight = [] (const juce::Font& f) { return juce::roundToInt (About::lineSpacing * f.getHeight()); };
    const auto tagline = lineHeight (fonts.tagline), small = lineHeight (fonts.small);

    const auto& piano = getSprite (About::pianoSprite);
    const bool picture = piano.image.isValid();
    // A quarter of the card up to 110 units: a card 560 high gives 110, one of 400 gives 100.
    // Without the sprite both the picture and its gap are 0, and the text is centred alone.
    const auto p = picture ? std::min (ch / About::pictureShare, About::pictureMax) : 0;
    const auto pictureGap = picture ? About::pictureGap : 0;
    // The height of the whole column, counted before drawing so that it can be centred. The three
    // small lines are the version and the two credits; a further credit would have to be counted
    // here, or its row would get no height.
    const auto k = std::min (ch - About::margins, t + tagline + p + pictureGap + 3 * small + About::taglineGap);
    RowCursor column { cardArea.getY() + (ch - k) / 2, std::max (k, 0) };

    if (picture)
    {
        const auto area = column.row (cx, cw, p);
        // The smaller ratio makes the sprite's 1120 by 472 frame fit both ways: for 660 by 110
        // they are 0.59 and 0.23, so the height decides. The ink's centre, not the image's, is put
        // in the middle of the row.
        const auto s = std::min (static_cast<float> (cw) / About::spriteFrameWidth, static_cast<float> (area.getHeight()) / About::spriteFrameHeight);
        const auto centre = piano.bounds.toFloat().getCentre();
        const auto target = area.toFloat().getCentre();
        g.setColour (colourOf (Role::light));
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        drawAlphaMask (g, piano.image, juce::AffineTransform::scale (s).translated (target.x - centre.x * s, target.y - centre.y * s));
        column.take (pictureGap);
    }

    const auto centred = juce::Justification::centred;
    g.setFont (fonts.aboutTitle);
    g.setColour (colourOf (Role::light));
    g.drawText ("velmo", column.row (cx, cw, t), centred, false);

    g.setFont (fonts.tagline);
    g.setColour (colourOf (Role::overlayInkHover));
    g.drawText ("a moment at the piano", column.row (cx, cw, tagline), centred, false);
    column.take (About::taglineGap);

    g.setFont (fonts.small);
    g.setColour (colourOf (Role::overlayInk));
    g.drawText (versionLine, column.row (cx, cw, small), centred, false);
    for (const auto* line : credits)
        g.drawText (line, column.row (cx, cw, small), centred, false);
}

//==============================================================================
void SettingsModal::mouseMove (const juce::MouseEvent& e)
{
    const auto at = e.getPosition();
    bool overTab = false;
    for (size_t i = 0; i < tabAreas.size(); ++i)
    {
        const auto inside = tabAreas[i].contains (at);
        overTab = overTab || inside;
        tabHover[i].animateTo (inside ? 1.0f : 0.0f);
    }

    const auto overClose = closeArea.contains (at);
    if (overClose != closeHovered)
    {
        closeHovered = overClose;
        closeHover.animateTo (overClose ? 1.0f : 0.0f);
    }
    setMouseCursor (overTab || overClose ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void SettingsModal::mouseExit (const juce::MouseEvent&)
{
    // No move arrives once the mouse is outside, so every hover is sent back to 0 here.
    for (auto& hover : tabHover)
        hover.animateTo (0.0f);
    if (closeHovered)
    {
        closeHovered = false;
        closeHover.animateTo (0.0f);
    }
}

void SettingsModal::mouseDown (const juce::MouseEvent& e)
{
    // Clicks beside the card arrive here as well, since the sheet is larger than its card, and
    // they close it. The close square and the tabs are tried first; any other spot inside the card
    // does nothing.
    const auto at = e.getPosition();
    if (closeArea.contains (at))
    {
        if (onClose)
            onClose();
        return;
    }

    for (size_t i = 0; i < tabAreas.size(); ++i)
        if (tabAreas[i].contains (at))
        {
            showTab (static_cast<int> (i));
            return;
        }

    if (! cardArea.contains (at) && onClose)
        onClose();
}

bool SettingsModal::keyPressed (const juce::KeyPress& key)
{
    return OverlayFrame::dismissOnEscape (key, onClose);
}

std::vector<HitAreaSource::Area> SettingsModal::hitAreas() const
{
    return { { "card", cardArea }, { "close", closeArea }, { "generalTab", tabAreas[0] }, { "aboutTab", tabAreas[1] } };
}

//==============================================================================
void SettingsModal::InkPillLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                              bool highlighted, bool down)
{
    if (dynamic_cast<juce::TextButton*> (&button) == nullptr)
        return;

    const auto w = button.getWidth(), h = button.getHeight();
    // The outline sits 1 unit inside the button and the wash half a unit further: 96 by 22 gives
    // an outline of 94 by 20 and a wash of 93 by 19. With less than 6 units inside either way
    // nothing is drawn, not even the text.
    const auto innerW = std::max (w - 2, 0), innerH = std::max (h - 2, 0);
    if (innerW < Pill::minimumInner || innerH < Pill::minimumInner)
        return;

    const bool on = button.getToggleState();
    const bool lit = highlighted || down;
    auto ink = colourOf (lit ? Role::overlayInkHover : Role::overlayInk);
    if (on)
    {
        g.setColour (colourOf (Role::overlayAccentWash));
        g.fillRoundedRectangle (1.5f, 1.5f, static_cast<float> (std::max (w - 3, 0)), static_cast<float> (std::max (h - 3, 0)),
                                Pill::cornerRadius);
        ink = colourOf (Role::overlayAccentInk);
    }

    g.setColour (ink);
    drawInkBox (g, textSeed (button.getButtonText()), pillStyle,
                { 1.0f, 1.0f, static_cast<float> (innerW), static_cast<float> (innerH) }, Pill::cornerRadius);

    g.setFont (spacedFont (Pill::buttonFontHeight));
    g.setColour (colourOf (on ? Role::amber : (lit ? Role::light : Role::overlayInkHover)));
    g.drawText (button.getButtonText().toLowerCase(), 0, 0, w, h, juce::Justification::centred, false);
}

// Left empty because drawButtonBackground has already drawn the text; drawing it here would put it
// on top twice.
void SettingsModal::InkPillLookAndFeel::drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) {}

void SettingsModal::InkPillLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool)
{
    const auto w = button.getWidth(), h = button.getHeight();
    if (w < Pill::switchMinimumWidth || h < Pill::switchMinimumHeight)
        return;

    const auto text = button.getButtonText().toLowerCase();
    const bool on = button.getToggleState();
    g.setFont (spacedFont (Pill::switchFontHeight));
    g.setColour (colourOf (highlighted ? Role::light : Role::label));
    g.drawText (text, 0, 0, Pill::switchLabelWidth, h, juce::Justification::centredLeft, false);

    const auto px = Pill::switchLabelWidth, py = (h - Pill::switchMinimumHeight) / 2;
    if (on)
    {
        g.setColour (colourOf (Role::overlaySwitchWash));
        g.fillRoundedRectangle (static_cast<float> (px + 1), static_cast<float> (py + 1), 32.0f, 14.0f, Pill::switchCornerRadius);
    }

    g.setColour (colourOf (highlighted ? Role::overlayInkHover : Role::overlayInk));
    drawInkBox (g, textSeed (text), pillStyle, { static_cast<float> (px) + 0.5f, static_cast<float> (py) + 0.5f, 33.0f, 15.0f },
                Pill::cornerRadius);

    const auto knobY = static_cast<float> (py + Pill::knobY);
    const auto knob = static_cast<float> (Pill::knobSize);
    if (on)
    {
        g.setColour (colourOf (Role::light));
        g.fillEllipse (static_cast<float> (px + Pill::knobOnX), knobY, knob, knob);
    }
    else
    {
        g.setColour (colourOf (Role::overlayInk));
        g.drawEllipse (static_cast<float> (px + Pill::knobOffX), knobY, knob, knob, 1.0f);
    }

    // A button 170 wide has 62 units to spare, so the gap is 10 and the state text starts at 118,
    // with 52 units of room.
    const auto gap = std::min (w - Pill::switchMinimumWidth, Pill::switchStateGap);
    const auto stateX = Pill::switchMinimumWidth + gap;
    g.setColour (colourOf (on ? Role::light : Role::overlayInkHover));
    g.drawText (on ? "on" : "off", stateX, 0, w - stateX, h, juce::Justification::centredLeft, false);
}

void SettingsModal::drawSectionHeading (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, int seed)
{
    const auto font = spacedFont (Heading::fontHeight);
    g.setFont (font);
    g.setColour (colourOf (Role::overlayInk));
    g.drawText (text, area, juce::Justification::centredLeft, false);

    // The rule starts 12 units after the text, measured with its letter spacing; a heading that
    // fills the row gets none.
    const auto x1 = static_cast<float> (area.getX()) + letterSpacedWidth (font, text) + static_cast<float> (Heading::ruleGap);
    if (x1 >= static_cast<float> (area.getRight()))
        return;

    // A new generator from the same seed at each paint gives the same offset, so the rule's end, 6
    // to 8 units short of the row's, doesn't jump between repaints.
    const auto u = juce::Random (seed).nextFloat();
    const auto m = static_cast<float> (area.getY() + area.getHeight() / 2);
    g.setColour (colourOf (Role::overlayRule));
    drawInkStroke (g, seed, Heading::ruleStyle, { x1, m },
                   { static_cast<float> (area.getRight()) - (Heading::ruleEndInset + Heading::ruleEndJitter * u), m });
}
