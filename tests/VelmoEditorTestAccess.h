/*
 * Hands out references to members of a VelmoEditor through static functions, so a caller reads and
 * changes the editor's own objects and not copies. A reference must not be used once its editor is
 * gone.
 */
#pragma once

#include "ui/editor/VelmoEditor.h"

// The editor's parts, for its tests, the gallery and the benchmarks.
struct VelmoEditorTestAccess
{
    static LibraryActions& libraryActions (VelmoEditor& e) { return e.libraryActions; }
    static juce::Component& contentHolder (VelmoEditor& e) { return e.contentHolder; }
    static PanelBackground& panelBackground (VelmoEditor& e) { return e.panelBackground; }
    static StatusBar& statusBar (VelmoEditor& e) { return e.statusBar; }
    static LibraryBanner& libraryBanner (VelmoEditor& e) { return e.libraryBanner; }
    static SettingsModal& settingsSheet (VelmoEditor& e) { return e.settingsSheet; }
    // Returned by value from a const editor: a snapshot, to be asked for again once the flag may
    // have changed.
    static bool settingsOpen (const VelmoEditor& e) { return e.settingsOpen; }
    static juce::TextButton& settingsButton (VelmoEditor& e) { return e.settingsButton; }
    static FilmGrainOverlay& grainOverlay (VelmoEditor& e) { return e.grainOverlay; }
    static VelmoTooltipWindow& tooltipWindow (VelmoEditor& e) { return e.tooltipWindow; }
    static VelmoKeyboardComponent& keyboard (VelmoEditor& e) { return e.keyboard; }
    static juce::TextButton& keysButton (VelmoEditor& e) { return e.keysButton; }
    static FaceView& face (VelmoEditor& e) { return e.face; }
    static VelmoEditor::BottomBandScrim& bottomScrim (VelmoEditor& e) { return e.bottomScrim; }
    // The owning pointer itself, so a caller can test it for null as well as reach the splash.
    static std::unique_ptr<IntroSplash>& introSplash (VelmoEditor& e) { return e.introSplash; }
};
