/*
 * Builds the finish window's rows from two constant tables, groups them under headings and stacks
 * them from top to bottom. The constructor makes one row per rowSpecs entry, adds the detail
 * controls and hands the sections pointers to the rows; height, layout and hit areas are then
 * worked out from those sections and rows. RowIndex, rowSpecs and rows share one order, so an
 * entry moved in one must move in the others.
 */
#include "ui/windows/FinishWindow.h"

#include "core/ParameterIDs.h"

namespace
{
    namespace ID = ParameterIDs;

    constexpr const char* reverbCaption = "amount lives on the face: space";
}

// clang-format off
const std::array<FinishWindow::RowSpec, FinishWindow::rowCount> FinishWindow::rowSpecs { {
    { "warmthRow", "warmth", ID::warmthMacro, "",
      "gentle valve-like warmth - thickens the body, softens the very top" },
    { "widthRow", "width", ID::stereoWidth, "",
      "stereo width of the mic image: narrow pulls the piano to the centre, wide opens it across" },
    { "filterRow", "filter", ID::filterCutoff, ID::filterOn,
      "a tone filter over the whole instrument - take the edge off, or the weight out" },
    { "reverbRow", "reverb", ID::reverbSize, ID::reverbOn,
      "the space the piano sits in: how large the room around it is" },
    { "delayRow", "delay", ID::delayMix, ID::delayOn,
      "echo - repeats trailing the notes, for the ambient voice" },
    { "chorusRow", "chorus", ID::chorusMix, ID::chorusOn,
      "a slow, detuned shimmer - motion in the tone, used sparingly" },
    { "compressionRow", "compression", ID::compMix, ID::compOn,
      "evens the dynamics: quiet notes come up, loud ones are held back" },
    { "saturationRow", "saturation", ID::satDrive, ID::satOn,
      "drive - the sound of a signal pushed a little too hard into tape or tube" },
    { "vinylRow", "vinyl", ID::lofiAmount, ID::lofiOn,
      "record wear: degradation and extra crackle density - the surface level is the face's noise knob" },
    { "tapeRow", "tape", ID::tapeNoise, ID::tapeNoiseOn,
      "cassette hiss - bright, breathing, the sound of the machine it was printed on" },
    { "airRow", "air", ID::ambientNoise, ID::ambientNoiseOn,
      "the ambient noise floor: the room breathing when nobody is playing" },
} };

// Details join their row in table order: delay gets time, feedback, then the sync stepper. A null
// label makes the constructor add a stepper, and showsDot is then not read.
const std::array<FinishWindow::DetailSpec, FinishWindow::detailCount> FinishWindow::detailSpecs { {
    { filter, ID::filterReso, "reso", false },
    { filter, ID::filterMode, nullptr, false },
    { reverb, ID::reverbDamping, "damping", false },
    { delay, ID::delayTime, "time", false },
    { delay, ID::delayFeedback, "feedback", true },
    { delay, ID::delaySync, nullptr, false },
    { chorus, ID::chorusRate, "rate", false },
    { compression, ID::compThreshold, "threshold", false },
    { compression, ID::compRatio, "ratio", true },
    { saturation, ID::satMix, "mix", true },
    { vinyl, ID::lofiHiss, "surface", true },
    { vinyl, ID::noiseFollow, "follow", true },
} };
// clang-format on

FinishWindow::FinishWindow (juce::AudioProcessorValueTreeState& tree) : V2Window ("finish")
{
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& spec = rowSpecs[i];
        rows[i] = std::make_unique<ModuleRow> (tree, ModuleRow::Kind::fillSlider, spec.parameter, spec.label, spec.onSwitch, juce::String());
        rows[i]->setName (spec.name);
    }

    // Width is a position, not a level: nothing to mute.
    auto& widthSlider = *row (width).mainSlider;
    // The row was already built when this flag changes, so the slider is laid out and painted
    // again by hand.
    widthSlider.showsDot = false;
    widthSlider.resized();
    widthSlider.repaint();

    for (const auto& detail : detailSpecs)
    {
        if (detail.label != nullptr)
            row (detail.row).addDetailSlider (detail.parameter, detail.label, detail.showsDot);
        else
            row (detail.row).addDetailChoice (detail.parameter);
    }
    row (reverb).detailCaption = reverbCaption;

    // The sections keep the order of these calls, which is the order on screen. They are given the
    // rows' addresses, so a row must not be replaced once it is listed here.
    addSection ("polish", { &row (warmth), &row (width), &row (filter) });
    addSection ("time", { &row (reverb), &row (delay), &row (chorus) });
    addSection ("grit", { &row (compression), &row (saturation) });
    addSection ("texture", { &row (vinyl), &row (tape), &row (air) });

    // After the details, so that every detail carries its row's text.
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i]->setRowTooltip (rowSpecs[i].tooltip);

    // Tied to air being the last row of the last section: a row added below it would have to take
    // this setting over.
    row (air).showRule = false;
    tightBottom = true;
}

// The rows go last to first (an array's elements are destroyed in reverse), then the card.
FinishWindow::~FinishWindow() = default;

int FinishWindow::contentHeight (int)
{
    const auto n = static_cast<int> (sections.size());
    // Four sections give 4 * 20 + 3 * 16 = 128 before the rows are added. The max keeps the gap
    // count at 0 when there are no sections. layoutContent uses the same two constants, so a
    // change to the spacing belongs in both.
    auto height = n * headingHeight + std::max (n - 1, 0) * sectionGap;
    for (const auto& r : rows)
        height += rowHeight (*r);
    return height;
}

// Moves y down through the area and caps each gap and heading at the room left, so an area that is
// too short yields headings of height 0 and not negative ones. With 10 left before a later
// section, the gap takes all 10.
void FinishWindow::layoutContent (juce::Rectangle<int> area)
{
    auto y = area.getY();
    const auto bottom = area.getBottom();
    bool first = true;
    for (auto& section : sections)
    {
        if (! first)
            y += std::min (bottom - y, sectionGap);
        first = false;

        const auto h = std::min (bottom - y, headingHeight);
        section.headingArea = { area.getX(), y, area.getWidth(), h };
        // The rows get what is left under the heading, and the y that comes back is where the next
        // section's gap starts.
        y = stackRows (section.rows, { area.getX(), y + h, area.getWidth(), bottom - y - h });
    }
}

std::vector<HitAreaSource::Area> FinishWindow::hitAreas() const
{
    auto areas = V2Window::hitAreas();
    // Headings are laid out relative to the panel, so its position is added to bring them into the
    // window's coordinates.
    const auto origin = panel.getPosition();
    for (const auto& section : sections)
        areas.push_back ({ section.title, section.headingArea + origin });
    return areas;
}
