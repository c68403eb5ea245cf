#pragma once

#include "ChoiceStepper.h"
#include "FillSlider.h"
#include "HitAreaSource.h"
#include "HoverAnimator.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// One labelled line of a door window: a main control (a fill slider or a choice stepper) and
// detail controls that fold out below it when the row is expanded with its chevron. The window
// gives the row its height (42, 28 compact, plus 34 while expanded) and re-lays its rows out after
// a toggle; the row lays its children out inside whatever height it gets. A row with details names
// its chevron ("chevron") for scripts.
class ModuleRow : public juce::Component, public juce::SettableTooltipClient, public HitAreaSource
{
public:
    enum class Kind
    {
        fillSlider = 0,
        choiceStepper = 1
    };

    // A row bound to a parameter; for a stepper the on and mode IDs are not used.
    ModuleRow (juce::AudioProcessorValueTreeState& parameters, Kind kind, const juce::String& parameterID,
               const juce::String& label, const juce::String& onParameterID, const juce::String& modeParameterID);
    // A row whose main control is a stepper over a list.
    ModuleRow (juce::AudioProcessorValueTreeState& parameters, const juce::String& label, juce::StringArray texts,
               std::function<int()> getter, std::function<void (int)> setter);
    ~ModuleRow() override;

    // A hidden detail slider with the row's current tooltip.
    void addDetailSlider (const juce::String& parameterID, const juce::String& label, bool showsDot);
    // A hidden detail stepper; it does not take the row's tooltip.
    void addDetailChoice (const juce::String& parameterID);
    // Shows or hides the details with a fade; neither lays the row out nor calls onExpandToggled.
    void setExpanded (bool shouldBeExpanded);
    void makeCompact();
    // The text on the row, its main control and every detail that takes tooltips at this moment.
    void setRowTooltip (const juce::String& text);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    std::vector<Area> hitAreas() const override;

    std::function<void (ModuleRow*)> onExpandToggled;
    juce::AudioProcessorValueTreeState& parameters;
    juce::String label;
    std::unique_ptr<FillSlider> mainSlider;
    std::unique_ptr<ChoiceStepper> mainStepper;
    std::vector<std::unique_ptr<juce::Component>> details;
    juce::String detailCaption;
    bool expanded = false;
    bool chevronHover = false;
    bool compact = false;
    bool showRule = true; // a compact row draws its rule only while this is set
    HoverAnimator chevronGlow, expandFade;
    juce::Rectangle<int> chevronZone, chevronHitArea, labelArea, captionArea, mainArea;
    juce::Font labelFont, captionFont;

    static constexpr int rowHeight = 42;
    static constexpr int compactRowHeight = 28;
    static constexpr int detailGap = 16;

private:
    void setUp();
    void repaintZone (juce::Rectangle<int> zone);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModuleRow)
};
