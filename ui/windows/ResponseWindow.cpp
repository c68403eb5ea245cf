/*
 * Builds and draws the card where the instrument's response is shaped: two curve plots on top, a
 * stack of rows under them. The constructor ties four rows to parameters, while the temperament
 * and root steppers read and write the tuning manager through lambdas. layoutContent places the
 * editors and keeps the label and frame rectangles, which paintContent and hitAreas then read, so
 * a layout has to come before either. contentHeight adds up the same constants that layoutContent
 * spends. The axes behind both plots are drawn once into a cached image and copied on later
 * paints.
 */
#include "ui/windows/ResponseWindow.h"

#include "core/MicrotuningManager.h"
#include "core/ParameterIDs.h"
#include "ui/foundation/AlphaMask.h"
#include "ui/foundation/HousePalette.h"
#include "ui/foundation/InkDrawing.h"
#include "ui/foundation/NoteNames.h"
#include "ui/foundation/SpriteCache.h"
#include "ui/foundation/ValueTexts.h"

namespace
{
    using HousePalette::colourOf;
    using Role = HousePalette::Role;

    // The content's design units: the curve block (label band, gap, editors) above the "voice"
    // section.
    namespace Layout
    {
        constexpr int labelBand = 20;
        constexpr int curveBlock = 182;
        constexpr int columnGap = 24;
        constexpr int editorGap = 4;
        constexpr float frameHeight = 139.0f;
        constexpr float frameInset = 0.5f;
        constexpr int headingGap = 16;
        constexpr int headingHeight = 20;
    }

    constexpr SpriteId curveAxesSprite = 19;
    constexpr float axesDesignWidth = 560.0f, axesDesignHeight = 280.0f;
    const InkStrokeStyle frameStyle { 1.0f, 1.0f, true, true, 0.7f, false };

    const char* const envelopeTitle = "envelope";
    const char* const velocityTitle = "velocity";
    const char* const rootCaption = "root";
    const char* const tuneLabel = "tune \xc2\xb1"; // "tune ±"

    const char* const releaseTip = "the note letting go: the recorded release of each key, not a synthetic tail";
    const char* const colourTip = "how the tone darkens as you play softer - colour, not just volume";
    const char* const tuneTip = "global tuning, plus or minus 12 semitones. hold shift for fine (cents)";
    const char* const stretchTip = "stretch tuning - the way a real piano is tuned slightly wide, bass flat and treble sharp";
    const char* const temperamentTip = "temperament: how the twelve notes are spaced. equal is the modern default; the historical tunings "
                                       "give each key its own colour";

    // The axes sprite scaled by the frame's share of its design size, the centre of its ink on
    // the frame's centre.
    juce::AffineTransform axesTransform (const SpriteEntry& axes, juce::Rectangle<float> frame)
    {
        // The ink's own centre is used, not the image's, so that uneven margins in the sprite
        // don't shift the axes. A frame 280 wide and 140 high scales by 0.5 both ways; an ink
        // centre at (300, 150) then moves to (150, 75) and is carried from there to the frame's
        // centre.
        const auto sx = frame.getWidth() / axesDesignWidth, sy = frame.getHeight() / axesDesignHeight;
        const auto centre = axes.bounds.toFloat().getCentre();
        return juce::AffineTransform::scale (sx, sy).translated (frame.getCentreX() - centre.x * sx, frame.getCentreY() - centre.y * sy);
    }

    juce::Rectangle<float> axesArea (const SpriteEntry& axes, juce::Rectangle<float> frame)
    {
        return axes.image.getBounds().toFloat().transformedBy (axesTransform (axes, frame));
    }
}

const juce::StringArray& ResponseWindow::temperamentNames()
{
    return temperamentNameList();
}

ResponseWindow::ResponseWindow (juce::AudioProcessorValueTreeState& tree, MicrotuningManager& t)
    : V2Window ("response"),
      parameters (tree),
      tuning (t),
      envelopeEditor (tree),
      velocityEditor (tree),
      releaseRow (tree, ModuleRow::Kind::fillSlider, ParameterIDs::damperNoise, "release samples", ParameterIDs::damperNoiseOn, {}),
      colourRow (tree, ModuleRow::Kind::fillSlider, ParameterIDs::color, "velocity colour", {}, {}),
      tuneRow (tree, ModuleRow::Kind::fillSlider, ParameterIDs::detune, juce::String::fromUTF8 (tuneLabel), {}, {}),
      stretchRow (tree, ModuleRow::Kind::fillSlider, ParameterIDs::stretchTuning, "stretch", {}, {}),
      temperamentRow (
          tree, "temperament", temperamentNames(), [this] { return tuning.getTemperament(); },
          [this] (int index) { tuning.setTemperament (index); })
{
    // A Scala tuning restored from a state shows as itself, and stepping back onto it brings it
    // back; without a file there is nothing to step onto.
    temperamentRow.mainStepper->isSelectable = [this] (int index) {
        return index != MicrotuningManager::scala || tuning.getScalaFile().getFullPathName().isNotEmpty();
    };

    temperamentRow.detailCaption = rootCaption;
    auto root = std::make_unique<ChoiceStepper> (
        noteNameList(), [this] { return tuning.getRootNote(); }, [this] (int index) { tuning.setRootNote (index); });
    root->setName ("rootStepper");
    // Attached while `root` still points to the stepper; the next line moves it into `details`,
    // which owns it from then on and is where rootStepper() finds it.
    temperamentRow.addChildComponent (*root);
    temperamentRow.details.push_back (std::move (root));

    // Tuning grows from its 0 both ways.
    auto& tune = *tuneRow.mainSlider;
    tune.bipolar = true;
    // The centre is where 0 falls in the slider's travel from 0 to 1: a linear range of −12 to 12
    // would give 0.5. With the parameter absent, or 0 at an end of its range, the slider keeps the
    // centre it had.
    if (auto* detune = parameters.getParameter (ParameterIDs::detune))
        if (const auto zero = detune->convertTo0to1 (0.0f); zero > 0.0f && zero < 1.0f)
            tune.bipolarCentre = zero;
    for (auto* slider : { colourRow.mainSlider.get(), &tune })
    {
        slider->showsDot = false;
        slider->resized();
        slider->repaint();
    }

    drawsDivider = false;
    addSection ("voice", { &releaseRow, &colourRow, &tuneRow, &stretchRow, &temperamentRow });
    // After the root stepper joined its row, so that it takes the temperament's text.
    releaseRow.setRowTooltip (releaseTip);
    colourRow.setRowTooltip (colourTip);
    tuneRow.setRowTooltip (tuneTip);
    temperamentRow.setRowTooltip (temperamentTip);
    stretchRow.setRowTooltip (stretchTip);
    stretchRow.showRule = false;
    compactTitle = true;

    const std::pair<juce::Component*, const char*> named[] = {
        { &envelopeEditor, "envelopeEditor" },
        { &velocityEditor, "velocityEditor" },
        { &releaseRow, "releaseRow" },
        { &colourRow, "colourRow" },
        { &tuneRow, "tuneRow" },
        { &stretchRow, "stretchRow" },
        { &temperamentRow, "temperamentRow" },
        { temperamentRow.mainStepper.get(), "temperamentStepper" },
    };
    for (const auto& [component, name] : named)
        component->setName (name);

    panel.addAndMakeVisible (envelopeEditor);
    panel.addAndMakeVisible (velocityEditor);
}

ResponseWindow::~ResponseWindow() = default;

ChoiceStepper& ResponseWindow::rootStepper() const
{
    // Unchecked: it relies on the constructor having put the root stepper first in `details`, so a
    // detail added before it would break this cast.
    return static_cast<ChoiceStepper&> (*temperamentRow.details.front());
}

int ResponseWindow::contentHeight (int)
{
    // The fixed part comes to 182 + 16 + 20 = 218 units, and the rows' heights are added to it.
    // The width plays no part, since nothing here wraps.
    auto height = Layout::curveBlock + Layout::headingGap + Layout::headingHeight;
    for (const auto& section : sections)
        for (const auto* row : section.rows)
            height += rowHeight (*row);
    return height;
}

void ResponseWindow::layoutContent (juce::Rectangle<int> area)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    // Each part takes at most what is left, so a short area shrinks the lower parts first. For 601
    // by 500, the label band is 20, the gap 4 and the editors 158 high; the columns are 288 and
    // 289 wide with 24 between them, the odd unit going to velocity.
    const auto c = std::min (h, Layout::labelBand);
    const auto colW = std::min (w, (w - Layout::columnGap) / 2);
    const auto f = std::min (h, Layout::curveBlock);
    const auto g = std::min (f - c, Layout::editorGap);
    const auto top = y + c + g;
    const auto edH = f - c - g;
    // Half a unit in, and with the width one less, a stroke one unit wide stays inside the column:
    // in one 288 wide it runs from x + 0.5 to x + 287.5.
    const auto frameTop = static_cast<float> (top) + Layout::frameInset;

    envelopeLabelArea = { x, y, colW, c };
    envelopeFrame = { static_cast<float> (x) + Layout::frameInset, frameTop, static_cast<float> (std::max (colW - 1, 0)), Layout::frameHeight };
    envelopeEditor.setBounds (x, top, colW, edH);

    const auto gap = std::min (w - colW, Layout::columnGap);
    const auto x2 = x + colW + gap, w2 = w - colW - gap;
    velocityLabelArea = { x2, y, w2, c };
    velocityFrame = { static_cast<float> (x2) + Layout::frameInset, frameTop, static_cast<float> (std::max (w2 - 1, 0)), Layout::frameHeight };
    velocityEditor.setBounds (x2, top, w2, edH);

    const auto m = h - f;
    const auto s = std::min (m, Layout::headingGap);
    auto& voice = sections.front();
    voice.headingArea = { x, y + f + s, w, std::min (m - s, Layout::headingHeight) };
    stackRows (voice.rows, area.withTop (voice.headingArea.getBottom()));
}

void ResponseWindow::paintContent (juce::Graphics& g)
{
    g.setFont (headingFont);
    g.setColour (colourOf (Role::overlaySection));
    g.drawText (envelopeTitle, envelopeLabelArea, juce::Justification::bottomLeft, false);
    g.drawText (velocityTitle, velocityLabelArea, juce::Justification::bottomLeft, false);

    if (const auto& axes = getSprite (curveAxesSprite); axes.image.isValid())
    {
        // Scaling the sheet through its mask is the dearest part of the card; both axes are drawn
        // once per size and pixel scale and then only copied.
        const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        const auto area = axesArea (axes, envelopeFrame).getUnion (axesArea (axes, velocityFrame)).getSmallestIntegerContainer();
        if (! axesImage.isValid() || scale != axesImageScale || area != axesImageArea)
        {
            axesImageScale = scale;
            axesImageArea = area;
            // Rounded up to whole pixels: 601 units at a scale of 1.5 are 901.5 pixels and get
            // 902. At least one pixel keeps the image valid when the area is empty.
            axesImage = juce::Image (juce::Image::ARGB, std::max (1, juce::roundToInt (std::ceil (static_cast<float> (area.getWidth()) * scale))),
                                     std::max (1, juce::roundToInt (std::ceil (static_cast<float> (area.getHeight()) * scale))), true);
            juce::Graphics ig (axesImage);
            // Moves the area's corner to the origin before scaling, so that a point 10 units
            // inside it lands on pixel 20 at a scale of 2.
            ig.addTransform (juce::AffineTransform::translation (static_cast<float> (-area.getX()), static_cast<float> (-area.getY())).scaled (scale));
            ig.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            ig.setColour (colourOf (Role::light));
            for (const auto& frame : { envelopeFrame, velocityFrame })
                drawAlphaMask (ig, axes.image, axesTransform (axes, frame));
        }
        // Images take the opacity of the current colour; without this the heading colour's alpha
        // could fade the axes.
        g.setOpacity (1.0f);
        g.drawImageTransformed (axesImage, juce::AffineTransform::scale (1.0f / scale).translated (area.getPosition().toFloat()));
        return;
    }

    // Without the sprite, hand-drawn boxes stand in; a seed from each title keeps a box's strokes
    // the same at every paint.
    g.setColour (colourOf (Role::overlayRule));
    drawInkBox (g, textSeed (envelopeTitle), frameStyle, envelopeFrame, 0.0f);
    drawInkBox (g, textSeed (velocityTitle), frameStyle, velocityFrame, 0.0f);
}

std::vector<HitAreaSource::Area> ResponseWindow::hitAreas() const
{
    auto areas = V2Window::hitAreas();
    const auto origin = panel.getPosition();
    const auto addAll = [&] (const juce::Component& editor, const juce::String& prefix, const std::vector<CurvePlot::NamedArea>& zones) {
        // A zone is in its editor's coordinates, so the editor's place in the panel and the
        // panel's in the window are both added: a zone at (10, 5) in an editor at (0, 24) in a
        // panel at (30, 40) ends up at (40, 69).
        for (const auto& [name, bounds] : zones)
            areas.push_back ({ prefix + "." + name, bounds + editor.getPosition() + origin });
    };
    addAll (envelopeEditor, envelopeTitle, envelopeEditor.hitAreas());
    addAll (velocityEditor, velocityTitle, velocityEditor.hitAreas());
    if (! sections.empty())
        areas.push_back ({ sections.front().title, sections.front().headingArea + origin });
    return areas;
}

void ResponseWindow::refreshSteppers()
{
    // Reads a stepper's value back through its own getter, the one the constructor gave it.
    // Steppers outside list mode or without a getter are passed over, and so are details of
    // another type, which come out of the cast below as null.
    const auto show = [] (ChoiceStepper* stepper) {
        if (stepper != nullptr && stepper->listMode && stepper->indexGetter)
            stepper->setIndex (stepper->indexGetter());
    };
    show (temperamentRow.mainStepper.get());
    for (auto& detail : temperamentRow.details)
        show (dynamic_cast<ChoiceStepper*> (detail.get()));
}
