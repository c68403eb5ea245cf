#pragma once

#include "EditorDriver.h"

#include <functional>
#include <vector>

// Whole-editor scenes: a real processor and its editor, offscreen, brought into a state through
// public operations at fixed instants of the interface's clock, then settled and written as
// windows/<scene>.png with windows/<scene>.json (the editor's size, and the design-unit bounds of
// every showing named component and of every named hit area).
struct WindowScene
{
    juce::String name;
    juce::String shows;                        // what a person should see in the picture
    int width = 0;                             // the editor's width; 0 takes --width
    bool noArt = false;                        // drawn only by a --no-art run (every hand-drawn fallback)
    std::function<void (EditorDriver&)> reach; // from the settled fresh editor to the scene
    bool noPianoSprite = false;                // drawn only by a --no-piano-sprite run (the artwork without sprite 20)
    // A first launch: the editor opens with its splash, nothing is settled, and `reach` moves the
    // clock itself.
    bool firstLaunch = false;
    bool settleAfter = true; // false: the picture shows the instant `reach` left
};

// Loads a moment as the moment strip's arrows do: the strip then refreshes and reports it.
void loadMoment (EditorDriver&, const juce::String& name);

// Each interface issue keeps its scenes in a source file of its own; windowScenes() lists them all.
std::vector<WindowScene> editorFaceScenes();     // EditorFaceScenes.cpp: the window and its face
std::vector<WindowScene> topStripScenes();       // TopStripScenes.cpp: the moment strip and the top strip
std::vector<WindowScene> libraryBannerScenes();  // LibraryBannerScenes.cpp: the library banner's states
std::vector<WindowScene> faceInstrumentScenes(); // FaceInstrumentScenes.cpp: the mic blend, its faders, the noise knob
std::vector<WindowScene> momentLayoutScenes();   // MomentLayoutScenes.cpp: the moments' faces and the splash
std::vector<WindowScene> overlayScenes();        // OverlayScenes.cpp: the door windows' frame, the drawer, the moment dialogs
std::vector<WindowScene> workbenchScenes();      // WorkbenchScenes.cpp: the workbench's rows and bay
std::vector<WindowScene> responseScenes();       // ResponseScenes.cpp: the response window
std::vector<WindowScene> finishScenes();         // FinishScenes.cpp: the finish window's effect rows
std::vector<WindowScene> settingsScenes();       // SettingsScenes.cpp: the settings sheet's tabs and its message line

std::vector<WindowScene> windowScenes();

struct WindowSceneOptions
{
    juce::File out; // the scenes go into out/windows
    int scale = 1;  // pixels per window pixel
    int width = EditorDriver::designWidth;
    juce::File library; // loaded before each scene when given
    bool noArt = false;
    juce::StringArray only; // scene names; empty for all
    bool noPianoSprite = false;
    bool twice = false; // draws the scenes a second time after all of them, each to match its files
};

// Writes the scenes; 0 when all were written, else the gallery's failure code.
int writeWindowScenes (const WindowSceneOptions&);
