#pragma once

#include "ui/foundation/ModuleRow.h"
#include "ui/windows/V2Window.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

// The finish door: the finishing chain's effect rows in four sections (polish, time, grit,
// texture), each row a fill slider on the effect's main parameter with its on-switch, seven of
// them with detail controls under their chevron.
class FinishWindow : public V2Window
{
public:
    explicit FinishWindow (juce::AudioProcessorValueTreeState&);
    ~FinishWindow() override;

    // The rows in display order.
    enum RowIndex
    {
        warmth,
        width,
        filter,
        reverb,
        delay,
        chorus,
        compression,
        saturation,
        vinyl,
        tape,
        air,
        rowCount
    };

    struct RowSpec
    {
        const char* name; // the row component's name
        const char* label;
        const char* parameter;
        const char* onSwitch; // "" for none
        const char* tooltip;
    };
    static const std::array<RowSpec, rowCount> rowSpecs;

    // A detail control under a row's chevron, in the order it is added to its row.
    struct DetailSpec
    {
        RowIndex row;
        const char* parameter;
        const char* label; // nullptr: a choice stepper
        bool showsDot;
    };
    static constexpr size_t detailCount = 12;
    static const std::array<DetailSpec, detailCount> detailSpecs;

    ModuleRow& row (int index) { return *rows[static_cast<size_t> (index)]; }

    int contentHeight (int width) override;
    void layoutContent (juce::Rectangle<int> area) override;
    // The close glyph and the card, and the section headings by their titles.
    std::vector<Area> hitAreas() const override;

    static constexpr int headingHeight = 20;
    static constexpr int sectionGap = 16;

private:
    std::array<std::unique_ptr<ModuleRow>, rowCount> rows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FinishWindow)
};
