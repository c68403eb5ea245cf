/*
 * Fills the window's card with two stacks of parameter rows and a strip between them. The
 * constructor binds the rows to the parameter tree, names them and registers them in sections
 * through addSection; measuring and layout read them back from there. contentHeight and
 * layoutContent both rely on the Content constants, so their spacing has to stay in agreement.
 * layoutContent stores the strip's place in bayArea, which paintContent and hitAreas then use.
 */
#include "ui/windows/WorkbenchWindow.h"

#include "core/ParameterIDs.h"
#include "ui/foundation/AlphaMask.h"
#include "ui/foundation/HouseFonts.h"
#include "ui/foundation/HousePalette.h"
#include "ui/foundation/InkDrawing.h"
#include "ui/foundation/SpriteCache.h"

namespace
{
    using HousePalette::colourOf;
    using Role = HousePalette::Role;
    using Kind = ModuleRow::Kind;
    namespace ID = ParameterIDs;

    // The content's vertical layout, in design units.
    namespace Content
    {
        constexpr int heading = 20;
        constexpr int bayGap = 6;   // above the bay's band
        constexpr int bayBand = 28; // the band the bay is centred in
        constexpr int bay = 26;
        constexpr int sectionGap = 16; // between the bay's band and the "noises" heading
        // Everything but the rows: 20 + 6 + 28 + 16 + 20 = 90. A gap added to layoutContent has to
        // be added here too, or the rows at the bottom get squeezed.
        constexpr int fixed = heading + bayGap + bayBand + sectionGap + heading;
    }

    constexpr SpriteId baySprite = 18;
    constexpr int bayInkSeed = 7401;
    constexpr float bayInkInset = 1.0f;
    constexpr float bayMarkHeight = 10.0f;
    const InkStrokeStyle bayStyle { 1.0f, 1.0f, true, true, 1.0f, true };

    // Each row's tooltip, in the order the rows are built.
    using RowMember = ModuleRow WorkbenchWindow::*;
    // Ties a row to its component name and tooltip. The pointer to member lets one constant table
    // serve whichever window is being constructed.
    struct RowText
    {
        RowMember row;
        const char* name;
        const char* tooltip;
    };
    const RowText rowTexts[] = {
        { &WorkbenchWindow::harmonicsRow, "harmonicsRow",
          "sympathetic resonance - the strings you did not strike, ringing with the ones you did" },
        { &WorkbenchWindow::unaCordaRow, "unaCordaRow",
          "the soft pedal: the hammer shifts and strikes fewer strings - quieter, and a different colour" },
        { &WorkbenchWindow::lidRow, "lidRow", "the lid: closed keeps the sound in the piano, open lets the room have it" },
        { &WorkbenchWindow::alignRow, "alignRow",
          "mic alignment: the overhead and room pairs hear each note a few milliseconds after the close pair, as recorded. up "
          "brings their attacks together" },
        { &WorkbenchWindow::feltRow, "feltRow",
          "felt over the strings - the muted, intimate voice (the dot turns the layer off entirely)" },
        { &WorkbenchWindow::pedalRow, "pedalRow", "the sustain pedal's own noise: the dampers lifting and landing" },
        { &WorkbenchWindow::keysRow, "keysRow", "key and hammer mechanics - the instrument's own handling noise under your fingers" },
        { &WorkbenchWindow::pianistRow, "pianistRow", "the player: breath, clothing, the bench. how much of the human is in the take" },
    };

    const juce::String bayMark { "-" };
}

WorkbenchWindow::WorkbenchWindow (juce::AudioProcessorValueTreeState& tree)
    : V2Window ("workbench"),
      harmonicsRow (tree, Kind::fillSlider, ID::sympatheticAmount, "harmonics", {}, {}),
      unaCordaRow (tree, Kind::fillSlider, ID::unaCorda, "una corda", {}, {}),
      lidRow (tree, Kind::choiceStepper, ID::lidPosition, "lid", {}, {}),
      alignRow (tree, Kind::fillSlider, ID::micAlign, "align", {}, {}),
      feltRow (tree, Kind::fillSlider, ID::feltVolume, "felt", ID::feltOn, {}),
      pedalRow (tree, Kind::fillSlider, ID::pedalNoise, "pedal", ID::pedalNoiseOn, {}),
      keysRow (tree, Kind::fillSlider, ID::keyNoise, "keys", ID::keyNoiseOn, {}),
      pianistRow (tree, Kind::fillSlider, ID::movementVolume, "pianist", ID::movementOn, ID::movementIntensity)
{
    // Relies on the table listing each row; one left out would get neither name nor tooltip here.
    for (const auto& text : rowTexts)
        (this->*text.row).setName (text.name);

    // The order of the two addSection calls matters, because layoutContent finds the sections by
    // index. The base keeps plain pointers; the rows remain members of this window.
    addSection ("tones", { &harmonicsRow, &unaCordaRow, &lidRow, &alignRow });
    // Before the noises' details exist: the pianist's intensity stepper gets no tooltip.
    for (const auto& text : rowTexts)
        (this->*text.row).setRowTooltip (text.tooltip);
    // The felt row comes last on the card although it is built before the other noises. If another
    // row takes the last place, the showRule line below has to move with it.
    addSection ("noises", { &pedalRow, &keysRow, &pianistRow, &feltRow });

    feltRow.showRule = false; // the last row of the card
    compactTitle = true;

    // A compact slider shows no mode dots: the intensity is chosen here.
    pianistRow.addDetailChoice (ID::movementIntensity);
    // Done after addSection, which sets the rows up as compact, and after the detail has been
    // added, so the row opens with its stepper in place.
    pianistRow.setExpanded (true);
}

WorkbenchWindow::~WorkbenchWindow() = default;

//==============================================================================
int WorkbenchWindow::contentHeight (int)
{
    // The width plays no part, but the expanded state does. With all eight rows compact and one
    // expanded, the height is 90 + 8 × 28 + 34 = 348.
    auto height = Content::fixed;
    for (const auto& section : sections)
        for (const auto* row : section.rows)
            height += rowHeight (*row);
    return height;
}

void WorkbenchWindow::layoutContent (juce::Rectangle<int> area)
{
    // Needs both sections to exist, in the order the constructor added them.
    auto& tones = sections[0];
    auto& noises = sections[1];

    tones.headingArea = area.removeFromTop (Content::heading);
    // Moves the top edge below the last tone row and keeps the bottom edge, so what remains is the
    // space for the bay and the noises.
    area.setTop (stackRows (tones.rows, area));

    // The gap is served first and the band gets what is left, so together they never exceed the
    // remaining height.
    const auto gap = std::min (area.getHeight(), Content::bayGap);
    const auto band = std::min (area.getHeight() - gap, Content::bayBand);
    // At full height the bay sits (28 - 26) / 2 = 1 unit below the band's top edge.
    bayArea = { area.getX(), area.getY() + gap + (band - Content::bay) / 2, area.getWidth(), Content::bay };
    area.removeFromTop (gap + band);

    area.removeFromTop (Content::sectionGap);
    noises.headingArea = area.removeFromTop (Content::heading);
    stackRows (noises.rows, area);
}

void WorkbenchWindow::paintContent (juce::Graphics& g)
{
    // Before the first layout the bay is empty and there is nothing to scale the artwork to.
    if (bayArea.getWidth() <= 0 || bayArea.getHeight() <= 0)
        return;

    const auto bay = bayArea.toFloat();
    if (const auto& sprite = getSprite (baySprite); sprite.image.isValid())
    {
        // The axes scale separately: a bay 26 high gives sy = 26 / 52 = 0.5, and only a width of
        // 440 gives the same factor across. The translation below then puts the centre of the
        // sprite's bounds on the centre of the bay.
        const auto sx = bay.getWidth() / bayDesignWidth, sy = bay.getHeight() / bayDesignHeight;
        const auto centre = sprite.bounds.toFloat().getCentre();
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.setColour (colourOf (Role::light));
        drawAlphaMask (g, sprite.image,
                       juce::AffineTransform::scale (sx, sy).translated (bay.getCentreX() - centre.x * sx, bay.getCentreY() - centre.y * sy));
    }
    else
    {
        // Without a valid sprite the bay is drawn as an ink box, 1 unit inside its edges; the
        // sizes are held at 0 for a bay too small for that inset.
        g.setColour (colourOf (Role::overlayRule));
        const juce::Rectangle<float> box { bay.getX() + bayInkInset, bay.getY() + bayInkInset, std::max (bay.getWidth() - 2 * bayInkInset, 0.0f),
                                           std::max (bay.getHeight() - 2 * bayInkInset, 0.0f) };
        drawInkBox (g, bayInkSeed, bayStyle, box, 0.0f);
    }

    // Drawn last, so the mark lies on top of the sprite or the ink box alike.
    g.setFont (houseFont (bayMarkHeight));
    g.setColour (colourOf (Role::dash));
    g.drawText (bayMark, bayArea, juce::Justification::centred, false);
}

std::vector<HitAreaSource::Area> WorkbenchWindow::hitAreas() const
{
    auto areas = V2Window::hitAreas();
    // bayArea is in panel coordinates, so the panel's position is added to express it in the
    // window's: a bay at 20, 150 in a panel at 100, 50 is reported at 120, 200.
    areas.push_back ({ "bay", bayArea + panel.getPosition() });
    return areas;
}
