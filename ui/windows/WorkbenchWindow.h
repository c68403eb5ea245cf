#pragma once

#include "ui/foundation/ModuleRow.h"
#include "ui/windows/V2Window.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The workbench door: the instrument itself. Two sections of rows bound to the parameter tree,
// "tones" (sympathetic resonance, soft pedal, lid, mic alignment) and "noises" (pedal, keys,
// pianist, felt), with the empty bay strip between them. The pianist's row starts expanded on its
// intensity stepper.
class WorkbenchWindow : public V2Window
{
public:
    explicit WorkbenchWindow (juce::AudioProcessorValueTreeState&);
    ~WorkbenchWindow() override;

    int contentHeight (int width) override;
    void layoutContent (juce::Rectangle<int> area) override;
    void paintContent (juce::Graphics&) override;

    std::vector<Area> hitAreas() const override; // the base's and "bay"

    // The rows in the order they are built (the sections show the noises as pedal, keys, pianist,
    // felt).
    ModuleRow harmonicsRow, unaCordaRow, lidRow, alignRow, feltRow, pedalRow, keysRow, pianistRow;

    // The empty bay between the sections, in panel coordinates; empty until the first layout.
    juce::Rectangle<int> getBayArea() const noexcept { return bayArea; }

    // The bay artwork's design size, mapped onto the bay.
    static constexpr float bayDesignWidth = 880.0f;
    static constexpr float bayDesignHeight = 52.0f;

private:
    friend struct WorkbenchWindowTestAccess;

    juce::Rectangle<int> bayArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WorkbenchWindow)
};
